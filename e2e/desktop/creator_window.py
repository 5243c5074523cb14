#!/usr/bin/env python3
"""A creator's release in the real window: the file chooser of the upload screen takes an MP3 made on
the spot (WebDriver types the file's path into the page's <input type=file>, the way the engine's own
chooser hands it over), the upload reaches 100 %, the track is described and submitted from the
Overview, and the dashboard lists it. Screenshots of the release step, the Overview, the crop window and the dashboard's views.
Usage: creator_window.py BINARY WEBDRIVER_PORT SCREENSHOT_DIR"""
import os
import subprocess
import sys
import tempfile
import time

from webdriver import Window, capture_screen, wait

binary, port, shots = sys.argv[1], int(sys.argv[2]), sys.argv[3]
title = f"Window Take {int(time.time()) % 100000}"

folder = tempfile.mkdtemp(prefix="creator-window-")
wav, mp3 = os.path.join(folder, "take.wav"), os.path.join(folder, "Window take.mp3")
subprocess.run(["sox", "-n", "-r", "22050", "-c", "1", wav, "synth", "3", "sine", "523"], check=True)
subprocess.run(["lame", "--quiet", "-b", "48", wav, mp3], check=True)

SET_VALUE = """
const [el, value] = arguments;
Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, value);
el.dispatchEvent(new Event('input', { bubbles: true }));
"""


def press_key(window, element, key):
    window.js("arguments[0].dispatchEvent(new KeyboardEvent('keyup', { key: arguments[1], bubbles: true }))",
              element, key)


def by_css(window, css):
    return wait(css, lambda: window.js("return document.querySelector(arguments[0])", css))


with Window(port, binary, ["--automation"]) as window:
    # Signed out first (an earlier test may have left another user signed in): the refresh cookie goes,
    # from a page of the service's origin.
    window.go("http://127.0.0.1:17800/v1/auth/google?origin=app%3A%2F%2Fapp")
    window.clear_cookies()
    window.go("app://app/login")
    wait("the sign-in form", lambda: window.js("return !!document.querySelector('input[aria-label=\"Email\"]')"))
    window.log_in("creator@brennavox.local", "Creator-demo-2026!")
    wait("the signed-in bar", window.signed_in)

    window.go("app://app/creator/upload")
    wait("the upload screen", lambda: "UPLOAD TRACK(S)" in window.text())

    # The file chooser: WebDriver's Element Send Keys on the file input sets its files from the path.
    chooser = window.elements("//input[@type='file' and @data-testid='audio-files']")
    assert chooser, "no file input on the upload screen"
    window.session("POST", f"/element/{chooser[0]}/value", {"text": mp3})
    wait("the upload at 100 %", lambda: window.js(
        "const l = document.querySelector('[aria-label=\"Files\"]'); return l && l.textContent.includes('100 %')"),
        seconds=60, where=window.text)
    names = window.js("return document.querySelector('[aria-label=\"Files\"]').textContent")
    assert "Window take.mp3" in names, names
    window.screenshot(f"{shots}/creator-release.png")

    # Release defaults: the creator's first artist and a tag.
    window.press("Your Artists")
    first = wait("the creator's artists", lambda: window.js("return document.querySelector('.list li button')"), where=window.text)
    window.click(next(iter(first.values())))
    tags = by_css(window, 'input[placeholder="Insert tags (press ENTER)"]')
    window.js(SET_VALUE, tags, "ambient")
    press_key(window, tags, "Enter")
    window.press("NEXT")

    field = by_css(window, "input[placeholder=\"enter the Track's title\"]")
    window.js(SET_VALUE, field, title)
    window.press("Go to Overview")
    wait("the Overview", lambda: window.js("return !!document.querySelector('[aria-label=\"Singles\"] li')"))
    # An album section under the singles, so the Overview shows both kinds of list.
    window.press("Albums")
    wait("the album list", lambda: "Create new album" in window.text())
    window.press("Create new album")
    name = by_css(window, '[role=dialog] input[maxlength="255"]')
    window.js(SET_VALUE, name, "Window Album")
    window.press("CREATE")
    wait("the album section", lambda: 'Album: "Window Album"' in window.text())
    window.js("document.activeElement && document.activeElement.blur()")
    time.sleep(0.5)
    window.screenshot(f"{shots}/creator-overview.png")

    window.press("Submit")
    wait("the terms", lambda: "You have READ, UNDERSTOOD" in window.text())
    window.press("PROCEED")
    wait("the accepted release", lambda: "Upload completed successfully!" in window.text())
    wait("the home page", lambda: window.href().rstrip("/") == "app://app", seconds=10)

    window.go("app://app/creator")
    wait("the dashboard tabs", lambda: window.js(
        "return !![...document.querySelectorAll('[role=tab]')].find((t) => t.textContent.trim() === 'TRACKS')"))
    window.js("[...document.querySelectorAll('[role=tab]')].find((t) => t.textContent.trim() === 'TRACKS').click()")
    wait("the new track in the table", lambda: title in window.text(), where=window.text)
    time.sleep(0.5)
    window.screenshot(f"{shots}/creator-dashboard.png")

    # The cropping window over an album of the creator's, with a photo chosen the same way.
    png = os.path.join(folder, "cover.png")
    subprocess.run(["convert", "-size", "1200x800", "gradient:orange-purple", png], check=True)
    window.go("app://app/enjoyer/albums/al01")
    wait("the album's EDIT button", lambda: window.js(
        "return !![...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'EDIT')"))
    window.press("EDIT")
    picture = wait("the picture field", lambda: window.elements("//input[@data-testid='picture-file']"))
    window.session("POST", f"/element/{picture[0]}/value", {"text": png})
    wait("the crop window", lambda: "800×800px" in window.text(), where=window.text)
    time.sleep(1.0)
    assert window.js("return !!document.querySelector('[role=dialog][aria-label=\"Crop Image\"]')"), window.text()
    # WebDriver's page screenshot leaves out the chosen photo (a blob: image); the X screen shows it.
    capture_screen(f"{shots}/creator-crop.png")

    # The dashboard's other views: an album, an artist, and the track just made.
    window.press("Cancel")
    window.go("app://app/creator")

    def tab(name):
        wait(f"the {name} tab", lambda: window.js(
            "const t = [...document.querySelectorAll('[role=tab]')].find((t) => t.textContent.trim() === arguments[0]);"
            "if (t) t.click(); return !!t", name))

    tab("ALBUMS")
    wait("an album card", lambda: window.js("const c = document.querySelector('.albums .card'); if (c) c.click(); return !!c"))
    wait("the album view", lambda: "EDIT" in window.text())
    time.sleep(0.5)
    window.screenshot(f"{shots}/creator-albums.png")
    tab("ARTISTS")
    wait("an artist card", lambda: window.js("const c = document.querySelector('.artists .card'); if (c) c.click(); return !!c"))
    wait("the artist view", lambda: "View Artist's Page" in window.text())
    window.press("EDIT")
    time.sleep(0.5)
    window.screenshot(f"{shots}/creator-artists.png")
    tab("TRACKS")
    wait("the track row", lambda: window.js(
        "const r = [...document.querySelectorAll('[role=row]')].find((r) => r.textContent.includes(arguments[0]));"
        "if (r) r.click(); return !!r", title))
    wait("the track view", lambda: "BACK TO TRACKS" in window.text())
    time.sleep(0.5)
    window.screenshot(f"{shots}/creator-track.png")
    print(f"creator window: uploaded and submitted {title!r}")
