#!/usr/bin/env python3
"""The public pages in the real window, signed out, against the reference service: the landing, about and
news pages render with their window titles (screenshots of each), and a legal PDF saved from the legal
index lands as a real PDF with the document's headings. Usage: pages_window.py BINARY WEBDRIVER_PORT
SCREENSHOT_DIR"""
import os
import subprocess
import sys
import tempfile
import time

from webdriver import Window, wait

binary, port, shots = sys.argv[1], int(sys.argv[2]), sys.argv[3]
saved = tempfile.mkdtemp(prefix="brennavox-pages-saved-")

PAGES = [
    ("app://app/", "Brennavox — Discover & Stream Music", "MUSIC BY HUMANS.", "pages-landing"),
    ("app://app/about", "About — Brennavox", "A place to listen", "pages-about"),
    ("app://app/news", "News | Brennavox", "Read more →", "pages-news"),
    ("app://app/news/first-post", "Welcome to Brennavox | Brennavox", "How it works", "pages-article"),
    ("app://app/download", "Download — Brennavox", "BRENNAVOX ON YOUR FAVORITE DEVICES", "pages-download"),
    ("app://app/support", "Support — Brennavox", "Let's get in touch", "pages-support"),
]

IMAGES_LOADED = """
return [...document.querySelectorAll('main img')].every((img) => img.complete && img.naturalWidth > 0)
"""

with Window(port, binary, ["--automation", "--save-to", saved]) as window:
    window.go("app://app/")
    # An earlier test in this profile may have signed in: sign out so the pages show as a visitor sees them.
    wait("the start page", lambda: window.js("return document.readyState === 'complete'"))
    window.js("localStorage.clear()")
    window.clear_cookies()
    for url, title, text, name in PAGES:
        window.go(url)
        wait(f"{text!r} on {url}", lambda: text in window.text(), where=window.href)
        wait(f"the title {title!r}", lambda: window.js("return document.title") == title,
             where=lambda: window.js("return document.title"))
        wait(f"the pictures of {url}", lambda: window.js(IMAGES_LOADED))
        if name == "pages-about":
            # Scroll into the chapters: they appear as they come into view, over the slower background.
            window.js("document.querySelector('main').scrollTop = 900")
            wait("chapters revealed", lambda: window.js(
                "return document.querySelectorAll('section.chapter.shown').length >= 3"))
            shift = window.js("return document.querySelector('.about .background').style.transform")
            assert shift == "translateY(-252px)", f"background moved {shift!r} for 900 px of scrolling"
            time.sleep(0.8)  # the reveal's own animation
        else:
            time.sleep(0.4)
        window.screenshot(os.path.join(shots, f"{name}.png"))
        errors = window.js("return document.querySelector('[data-page=\"Article\"]') ? 'placeholder' : ''")
        assert not errors, f"{url} still shows a placeholder"

    # A legal PDF from the index: the window saves it (the test build skips the save dialog).
    window.go("app://app/legal")
    wait("the legal index", lambda: "Legal Documents" in window.text())
    links = window.elements("//a[@download and contains(@href, 'Terms_and_Policies')]")
    assert links, "no PDF link for the terms"
    window.click(links[0])
    path = os.path.join(saved, "Brennavox_Terms_and_Policies_P1.0_10SEP2026.pdf")
    wait("the saved PDF", lambda: os.path.exists(path) and os.path.getsize(path) > 1000, seconds=20,
         where=lambda: os.listdir(saved))
    time.sleep(0.5)
    with open(path, "rb") as f:
        assert f.read(5) == b"%PDF-", "the saved file is not a PDF"
    text = subprocess.run(["pdftotext", path, "-"], check=True, capture_output=True, text=True).stdout
    for heading in ("Terms and Policies", "4. BVX", "13. Contact"):
        assert heading in text, f"{heading!r} missing from the saved PDF"
    assert window.href() == "app://app/legal", f"saving moved the window to {window.href()}"
    print("pages: landing, about, news, article, download and support rendered; terms PDF saved")
