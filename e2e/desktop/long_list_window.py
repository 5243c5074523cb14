#!/usr/bin/env python3
"""A liked list of 2,000 tracks in the real window: the page's answer for the liked tracks is replaced
in the page (the demo catalogue is smaller) before the list is opened from the sidebar. Only the rows
near the view may be in the document, the first rows must be on screen, and scrolling the shell's
scroller must bring the rows there into the document while the count stays bounded, and the Tab key
must walk on through the rows past the ones first drawn. The time from the
click to the first frame with rows, and the frame times of a scripted scroll, are printed (figures to
read, not a pass/fail). Usage: long_list_window.py BINARY WEBDRIVER_PORT"""
import sys

from webdriver import Window, wait

TAB = "\ue004"

binary, port = sys.argv[1], int(sys.argv[2])
COUNT = 2000

# Wraps fetch so the liked list comes back with COUNT made-up tracks; everything else goes through.
LONG_LIKED = """
const count = arguments[0], real = window.fetch.bind(window);
const tracks = Array.from({ length: count }, (_, i) => ({
  id: `long${i}`, title: `Long ${String(i).padStart(4, '0')}`,
  artists: [{ id: 'ar01', name: 'Many Rows', pic_url: null }], elo: 1500, tags: ['rock'],
  duration: '1:00', album_id: null, album_title: null, album_pic_url: null, isLiked: true,
  liked_at: '2026-01-01T00:00:00Z',
}));
window.fetch = (input, init) => {
  const url = typeof input === 'string' ? input : input.url;
  if (/\\/tracks\\/liked$/.test(url) && (!init || !init.method || init.method === 'GET')) {
    return Promise.resolve(new Response(JSON.stringify(tracks), {
      status: 200, headers: { 'Content-Type': 'application/json' } }));
  }
  return real(input, init);
};
"""
# Clicks the sidebar's entry and notes the first animation frame that has the first row in it.
OPEN_TIMED = """
window.__firstRows = null;
const start = performance.now();
const look = () => {
  if ([...document.querySelectorAll('[role=row] .title')].some((t) => t.textContent.trim() === 'Long 0000'))
    window.__firstRows = performance.now() - start;
  else requestAnimationFrame(look);
};
[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Liked Tracks').click();
requestAnimationFrame(look);
"""
ROWS = """
const titles = [...document.querySelectorAll('[role=table] [role=row] .title')]
  .map((t) => t.textContent.trim());
const shown = titles.filter((_, i) => {
  const r = document.querySelectorAll('[role=table] [role=row] .title')[i].getBoundingClientRect();
  return r.bottom > 0 && r.top < innerHeight;
});
return { count: titles.length, shown };
"""
# The box that really scrolls: the nearest ancestor of the list whose content is taller than it.
SCROLLER = """
let node = document.querySelector('[role=table]').parentElement;
while (node && !(['auto', 'scroll'].includes(getComputedStyle(node).overflowY)
                 && node.scrollHeight > node.clientHeight)) node = node.parentElement;
return node;
"""
# Scrolls by `step` px per frame for `frames` frames; resolves with the frame times in ms.
SCROLL_FRAMES = SCROLLER.replace("return node;", """
const [step, frames, done] = arguments;
const times = [];
let last = performance.now();
const tick = (now) => {
  times.push(now - last);
  last = now;
  node.scrollTop += step;
  if (times.length < frames) requestAnimationFrame(tick);
  else done(times);
};
requestAnimationFrame(tick);
""")


def bounded(window, where):
    rows = window.js(ROWS)
    assert 0 < rows["count"] < 100, f"{where}: {rows['count']} rows in the document"
    return rows


with Window(port, binary, ["--automation"]) as window:
    window.sign_in_once("listener@brennavox.local", "Listener-demo-2026!")
    window.resize(1280, 800)
    window.go("app://app/enjoyer")
    wait("the sidebar's liked entry", lambda: window.js(
        "return !![...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Liked Tracks')"))
    window.js(LONG_LIKED, COUNT)
    window.js(OPEN_TIMED)
    ms = wait("the first rows of the long list", lambda: window.js("return window.__firstRows"))
    wait("the list's count", lambda: window.js(
        "return document.body.textContent.includes(arguments[0])", f"{COUNT} TRACKS"))
    rows = bounded(window, "opened")
    assert rows["shown"][:1] == ["Long 0000"], f"the first row on screen is not the list's first: {rows['shown'][:3]}"
    print(f"{COUNT} liked tracks: first rows after {ms:.0f} ms, {rows['count']} rows in the document, "
          f"{len(rows['shown'])} on screen")

    assert window.js(SCROLLER) is not None, "no ancestor of the list scrolls"
    window.js(SCROLLER.replace("return node;", "node.scrollTop = arguments[0]; return true;"), 1000 * 56)
    wait("the rows around row 1000 on screen",
         lambda: any(t in window.js(ROWS)["shown"] for t in ("Long 0999", "Long 1000", "Long 1001")),
         where=lambda: window.js(ROWS)["shown"][:3])
    rows = bounded(window, "scrolled to row 1000")
    assert "Long 0000" not in rows["shown"], "the first row is still on screen after scrolling"
    print(f"scrolled to row 1000: {rows['count']} rows in the document, from {rows['shown'][0]!r}")

    times = window.session("POST", "/execute/async", {"script": SCROLL_FRAMES, "args": [120, 90]})
    times = sorted(times[1:])
    bounded(window, "after a scroll of 90 frames")
    print(f"scroll frames: median {times[len(times) // 2]:.1f} ms, "
          f"90th {times[int(len(times) * 0.9)]:.1f} ms, longest {times[-1]:.1f} ms")

    # Tab walks through the rows (each row, then its buttons) past those drawn at the start: the
    # focused row is scrolled into view and the rows after it come into the document.
    window.js(SCROLLER.replace("return node;", "node.scrollTop = 0; return true;"))
    wait("the first row back on screen", lambda: "Long 0000" in window.js(ROWS)["shown"])
    window.js("[...document.querySelectorAll('[role=table] [role=row]')].find((r) => r.textContent.includes('Long 0000')).focus()")
    # Key presses a little apart, as a held key repeats, rather than all in one frame.
    presses = [{"type": "keyDown", "value": TAB}, {"type": "keyUp", "value": TAB}, {"type": "pause", "duration": 40}]
    window.session("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": presses * 120}]})
    window.session("DELETE", "/actions")
    FOCUSED = "return document.activeElement.closest('[role=row]')?.querySelector('.title')?.textContent.trim() ?? null"
    focused = wait("the focus in a row", lambda: window.js(FOCUSED))
    reached = int(focused.split()[-1])
    assert reached >= 20, f"120 presses of Tab reached only {focused!r}"
    rows = bounded(window, "after walking with Tab")
    assert focused in rows["shown"], f"the focused row {focused!r} is not on screen: {rows['shown'][:3]}..."
    print(f"120 presses of Tab: the focus on {focused!r}, on screen, {rows['count']} rows in the document")
