#!/usr/bin/env python3
"""Records what a screen reader would hear from the accessibility bus.

Prints "ready" once listening, then one JSON object per event:
{"type": ..., "role": ..., "live": ..., "texts": [...]} where texts are the
texts the event carries (its own text, the name and text of the object it
announces, and of that object's children) and live is the politeness of the
live region the event comes from ("polite", "assertive"), as a screen reader
reads it to decide what to speak, or null.
"""
import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

EVENTS = [
    "object:text-changed:insert",
    "object:children-changed:add",
    "object:announcement",
    "object:property-change:accessible-name",
    "object:state-changed:focused",
    "object:property-change:accessible-value",
]


def text_of(accessible):
    texts = []
    try:
        name = accessible.get_name()
        if name:
            texts.append(name)
    except Exception:  # the object may be gone already
        pass
    try:
        text = accessible.get_text_iface()
        if text is not None:
            content = Atspi.Text.get_text(text, 0, -1)
            if content:
                texts.append(content)
    except Exception:
        pass
    return texts


def describe(accessible, depth=2):
    texts = text_of(accessible)
    if depth > 0:
        try:
            for index in range(accessible.get_child_count()):
                texts.extend(describe(accessible.get_child_at_index(index), depth - 1))
        except Exception:
            pass
    return texts


def on_event(event):
    texts = []
    data = event.any_data
    if isinstance(data, str):
        texts.append(data)
    elif isinstance(data, Atspi.Accessible):
        texts.extend(describe(data))
    if event.type.startswith("object:state-changed:focused") and event.detail1:
        texts.extend(text_of(event.source))
    try:
        role = event.source.get_role_name()
    except Exception:
        role = None
    try:
        attributes = event.source.get_attributes() or {}
    except Exception:
        attributes = {}
    live = attributes.get("container-live") or attributes.get("live")
    print(json.dumps({"type": event.type, "role": role, "live": live, "texts": texts}), flush=True)


def walk(accessible, depth=0):
    """Visits every object once, as a screen reader does when a window opens:
    the web view only reports changes to objects a client has already seen."""
    if depth > 40:
        return 0
    count = 1
    try:
        accessible.get_role()
        for index in range(accessible.get_child_count()):
            count += walk(accessible.get_child_at_index(index), depth + 1)
    except Exception:
        pass
    return count


def main():
    listener = Atspi.EventListener.new(on_event)
    for name in EVENTS:
        listener.register(name)
    desktop = Atspi.get_desktop(0)
    for index in range(desktop.get_child_count()):
        walk(desktop.get_child_at_index(index))
    print("ready", flush=True)
    Atspi.event_main()


if __name__ == "__main__":
    sys.exit(main())
