#!/usr/bin/env python3
"""The account area in the desktop window: the security screen with the two-factor set-up (its QR
code drawn in the window), the credit screen with the wallet open, and a statement ordered, shown and
saved as a PDF through the window's download path (the test build's --save-to folder stands in for
the save dialog): the file lands there under the statement's own name. Usage: statement_window.py
BINARY WEBDRIVER_PORT SCREENSHOT_DIR"""
import datetime
import os
import subprocess
import sys
import tempfile
import time

from webdriver import Window, capture_screen, wait

binary, port, shots = sys.argv[1], int(sys.argv[2]), sys.argv[3]
saved = tempfile.mkdtemp(prefix="brennavox-saved.")


def shot(window, name):
    time.sleep(0.8)  # let transitions settle
    path = os.path.join(shots, name)
    capture_screen(path)
    print(f"screenshot: {path}")


def choose_date(window, nth, day):
    """Picks a date in the nth day/month/year selector the way the native drop-down does: value set,
    then a bubbling change event (WebDriver's option clicks send one that does not bubble)."""
    for label, value in (("Year", day.year), ("Month", day.month - 1), ("Day", day.day)):
        window.js("""const select = document.querySelectorAll(`select[aria-label="${arguments[0]}"]`)[arguments[1]];
          select.value = String(arguments[2]);
          select.dispatchEvent(new Event('change', { bubbles: true }));""", label, nth, value)


def screen_text(window, selector):
    return window.js("const e = document.querySelector(arguments[0]); return e ? e.textContent : ''", selector)


with Window(port, binary, ["--automation", "--save-to", saved]) as window:
    window.sign_in_once("listener@brennavox.local", "Listener-demo-2026!")

    window.go("app://app/profile")
    wait("the account screen", lambda: "PROFILE DETAILS" in window.text() and "TOTAL REFERRALS" in window.text())
    time.sleep(2)  # the window's first frames after start-up may not have reached the screen yet
    shot(window, "account.png")

    window.go("app://app/profile/security")
    wait("the sessions", lambda: "ACTIVE SESSIONS" in window.text() and "Expires:" in window.text())
    window.press("ENABLE 2FA")
    wait("the QR code", lambda: window.js(
        "const i = document.querySelector('img[alt=\"Authenticator QR code\"]'); return !!i && i.complete && i.naturalWidth > 0"))
    shot(window, "security-2fa-setup.png")
    window.press("Back to Account")

    window.go("app://app/profile/credit")
    wait("the wallet button", lambda: "Your Wallet" in window.text())
    window.press("Your Wallet")
    wait("the deposit address", lambda: window.js(
        "const i = document.querySelector('#deposit-address'); return !!i && i.value.length > 0"))
    shot(window, "credit-wallet.png")

    window.go("app://app/profile/statements")
    wait("the statement form", lambda: "Request Account Statement" in window.text())
    today = datetime.date.today()
    start = today - datetime.timedelta(days=10)
    choose_date(window, 0, start)
    choose_date(window, 1, today)
    window.press("Request Account Statement")
    try:
        wait("the statement", lambda: "Brennavox account statement" in screen_text(window, "[data-statement]"),
             seconds=40)
    except AssertionError:
        shot(window, "statements-failed.png")
        raise
    wait("the PDF writer", lambda: window.js(
        """const b = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Download Statement as PDF');
           return !!b && !b.disabled"""))
    shot(window, "statements.png")
    window.press("Download Statement as PDF")

    name = f"statement-{start.isoformat()}_to_{today.isoformat()}.pdf"
    path = os.path.join(saved, name)
    wait(f"{name} in the download folder", lambda: os.path.exists(path) and os.path.getsize(path) > 1000,
         seconds=40, where=lambda: os.listdir(saved))
    time.sleep(0.5)
    with open(path, "rb") as pdf:
        assert pdf.read(5) == b"%PDF-", "the saved file is not a PDF"
    # What a reader copies from the PDF is the statement's text as shown, spaces and addresses intact,
    # and poppler reads every page without a complaint about the page's drawing state.
    text = subprocess.run(["pdftotext", path, "-"], capture_output=True, text=True, check=True)
    assert text.stderr == "", f"pdftotext complained: {text.stderr}"
    for expected in ("Brennavox account statement", "(listener@brennavox.local)",
                     f"Period: {start.isoformat()} 00:00 UTC"):
        assert expected in text.stdout, f"{expected!r} is not in the PDF's text:\n{text.stdout[:600]}"
    pages = subprocess.run(["pdftoppm", "-r", "20", "-png", path, os.path.join(saved, "page")],
                           capture_output=True, text=True, check=True)
    assert pages.stderr == "", f"pdftoppm complained: {pages.stderr}"
    print(f"the statement PDF was saved as {path}")
