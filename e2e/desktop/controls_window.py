#!/usr/bin/env python3
"""The window's native controls as they are painted: the date drop-downs on /register and on the
upload's track card must read at a contrast of at least 4.5 to 1, measured on a screenshot of each
control (the engine paints native drop-downs over the declared colours, so the style says nothing),
at 1280x800 and at 800x600 (the profile's own as well); and GTK's own menu over the page (a text field's context menu) must be
the dark variant. Screenshots of each. Usage: controls_window.py BINARY WEBDRIVER_PORT SCREENSHOT_DIR"""
import os
import subprocess
import sys
import tempfile
import time
from collections import Counter

from webdriver import Window, capture_screen, wait

binary, port, shots = sys.argv[1], int(sys.argv[2]), sys.argv[3]
SIZES = [(1280, 800), (800, 600)]
DATE_SELECTS = ("Day", "Month", "Year")

folder = tempfile.mkdtemp(prefix="controls-window-")


def luminance(rgb):
    def channel(c):
        c /= 255
        return c / 12.92 if c <= 0.03928 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (channel(c) for c in rgb)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(a, b):
    la, lb = sorted((luminance(a), luminance(b)), reverse=True)
    return (la + 0.05) / (lb + 0.05)


def pixels(png, x, y, w, h):
    """The colours of a region of `png` as (r, g, b) tuples, read through ImageMagick."""
    out = subprocess.run(["convert", png, "-crop", f"{w}x{h}+{x}+{y}", "+repage", "-alpha", "off",
                          "-depth", "8", "txt:-"], check=True, capture_output=True, text=True).stdout
    found = []
    for line in out.splitlines()[1:]:
        values = line.split("(", 1)[1].split(")", 1)[0].split(",")
        found.append(tuple(int(float(v)) for v in values[:3]))
    return found


def painted_contrast(png, rect):
    """The contrast of a drop-down's text to its box as painted: the box is the commonest colour inside
    its border, the text the colour furthest from it that covers a few pixels. The right-hand part with
    the arrow is left out, so a dark arrow on a light box cannot stand in for the text."""
    inset = 3
    x, y = int(rect["x"]) + inset, int(rect["y"]) + inset
    w, h = int(rect["width"]) - 2 * inset - 28, int(rect["height"]) - 2 * inset
    counts = Counter(pixels(png, x, y, w, h))
    box = counts.most_common(1)[0][0]
    text = [colour for colour, n in counts.items() if n >= 4 and colour != box]
    return max((contrast(box, colour) for colour in text), default=1.0), box


def check_selects(window, where, names):
    for width, height in SIZES:
        window.resize(width, height)
        window.js("document.activeElement && document.activeElement.blur()")
        rects = window.js("""
          return arguments[0].map((name) => {
            const el = [...document.querySelectorAll('select')].find((s) => s.getAttribute('aria-label') === name
              && s.getBoundingClientRect().width > 0);
            if (!el) return null;
            el.scrollIntoView({ block: 'center' });
            return name;
          });""", list(names))
        assert all(rects), f"{where}: drop-downs missing at {width}x{height}: {rects}"
        time.sleep(0.5)
        png = f"{shots}/controls-{where}-{width}x{height}.png"
        window.screenshot(png)
        for name in names:
            rect = window.js("""
              const el = [...document.querySelectorAll('select')].find((s) => s.getAttribute('aria-label') === arguments[0]
                && s.getBoundingClientRect().width > 0);
              const r = el.getBoundingClientRect(), k = devicePixelRatio;
              return { x: r.left * k, y: r.top * k, width: r.width * k, height: r.height * k };""", name)
            ratio, box = painted_contrast(png, rect)
            print(f"{where} {width}x{height} {name}: {ratio:.2f}:1 on {box}")
            assert ratio >= 4.5, f"{where} at {width}x{height}: the {name} drop-down reads at {ratio:.2f}:1 on {box}"


def screen_window():
    """The window's place on the X screen (no window manager under Xvfb: no frame around it)."""
    ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "brennavox"],
                         capture_output=True, text=True).stdout.split()
    assert ids, "the window is not on the X screen"
    out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", ids[-1]],
                         check=True, capture_output=True, text=True).stdout
    geometry = dict(line.split("=", 1) for line in out.split())
    return ids[-1], int(geometry["X"]), int(geometry["Y"])


def check_context_menu(window):
    """A right click in the e-mail field opens GTK's menu; the part of the screen it changed is dark."""
    window.resize(1280, 800)
    window.js("document.querySelector('input[type=\"email\"], input[aria-label=\"Email\"]').scrollIntoView({ block: 'center' })")
    time.sleep(0.5)
    rect = window.js("""
      const r = document.querySelector('input[type="email"], input[aria-label="Email"]').getBoundingClientRect();
      return { x: r.left + 20, y: r.top + r.height / 2, top: outerHeight - innerHeight };""")
    wid, left, top = screen_window()
    before, after = os.path.join(folder, "before.png"), f"{shots}/controls-context-menu.png"
    capture_screen(before)
    subprocess.run(["xdotool", "mousemove", str(left + int(rect["x"])), str(top + int(rect["top"]) + int(rect["y"])),
                    "click", "3"], check=True)
    time.sleep(1.5)
    capture_screen(after)
    subprocess.run(["xdotool", "key", "Escape"], check=True)
    bbox = subprocess.run(["convert", before, after, "-compose", "difference", "-composite",
                           "-threshold", "8%", "-format", "%@", "info:"],
                          check=True, capture_output=True, text=True).stdout.strip()
    size, x, y = bbox.split("+")[0], int(bbox.split("+")[1]), int(bbox.split("+")[2])
    w, h = (int(v) for v in size.split("x"))
    assert w > 40 and h > 40, f"no menu appeared on a right click in the field (changed: {bbox})"
    colours = pixels(after, x, y, w, h)
    mean = sum(luminance(c) for c in colours) / len(colours)
    print(f"context menu {bbox}: mean luminance {mean:.3f}")
    assert mean < 0.2, f"GTK's menu over the page is light (mean luminance {mean:.3f}): not the dark variant"


with Window(port, binary, ["--automation"]) as window:
    # Signed out first (an earlier test may have left a user signed in).
    window.go("http://127.0.0.1:17800/v1/auth/google?origin=app%3A%2F%2Fapp")
    window.clear_cookies()
    window.go("app://app/register")
    wait("the date of birth", lambda: window.js("return document.querySelectorAll('select').length >= 3"))
    check_selects(window, "register", DATE_SELECTS)
    check_context_menu(window)

    # The upload's track card has the release date.
    wav, mp3 = os.path.join(folder, "take.wav"), os.path.join(folder, "Controls take.mp3")
    subprocess.run(["sox", "-n", "-r", "22050", "-c", "1", wav, "synth", "2", "sine", "440"], check=True)
    subprocess.run(["lame", "--quiet", "-b", "48", wav, mp3], check=True)
    window.sign_in_once("creator@brennavox.local", "Creator-demo-2026!")
    # The profile's own date of birth, whose look the others now share.
    window.go("app://app/profile")
    wait("the profile's edit button", lambda: window.js(
        "const b = document.querySelector('button[aria-label=\"Edit Profile Details\"]'); if (b) b.click(); return !!b"))
    wait("the profile's date of birth", lambda: window.js("return document.querySelectorAll('select').length >= 3"))
    check_selects(window, "profile", DATE_SELECTS)
    window.go("app://app/creator/upload")
    wait("the upload screen", lambda: "UPLOAD TRACK(S)" in window.text())
    chooser = window.elements("//input[@type='file' and @data-testid='audio-files']")
    window.session("POST", f"/element/{chooser[0]}/value", {"text": mp3})
    wait("the upload at 100 %", lambda: window.js(
        "const l = document.querySelector('[aria-label=\"Files\"]'); return l && l.textContent.includes('100 %')"),
        seconds=60, where=window.text)
    window.press("Your Artists")
    first = wait("the creator's artists", lambda: window.js("return document.querySelector('.list li button')"))
    window.click(next(iter(first.values())))
    tags = wait("the tag field", lambda: window.js(
        "return document.querySelector('input[placeholder=\"Insert tags (press ENTER)\"]')"))
    window.js("""
      const el = arguments[0];
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, 'ambient');
      el.dispatchEvent(new Event('input', { bubbles: true }));
      el.dispatchEvent(new KeyboardEvent('keyup', { key: 'Enter', bubbles: true }));""", tags)
    window.press("NEXT")
    wait("the track card's release date", lambda: window.js("return document.querySelectorAll('select').length >= 3"))
    check_selects(window, "upload", DATE_SELECTS)
