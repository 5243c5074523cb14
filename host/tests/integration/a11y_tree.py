#!/usr/bin/python3
"""Prints the accessible names found under the application's windows, web content included."""
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def walk(node, depth, out):
    if node is None or depth > 40:
        return
    try:
        name = node.get_name()
        role = node.get_role_name()
    except Exception:
        return
    if name:
        out.append(f"{role}:{name}")
    try:
        text = node.get_text_iface()
        if text:
            content = text.get_text(0, min(text.get_character_count(), 200))
            if content.strip():
                out.append(f"{role}-text:{content.strip()}")
    except Exception:
        pass
    for i in range(node.get_child_count()):
        walk(node.get_child_at_index(i), depth + 1, out)


def main():
    app_name = sys.argv[1]
    desktop = Atspi.get_desktop(0)
    out = []
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_name() == app_name:
            walk(app, 0, out)
    print("\n".join(out))


main()
