#!/usr/bin/env python3
"""The running pelorin window as a screen reader sees it, over the AT-SPI accessibility bus.

Run by atspi_check.sh inside a private D-Bus session with the AT-SPI bus up, while pelorin runs
on a private X display. Finds the application, checks that the main window's controls are
exposed with their names, roles and actions, walks the bottom row's links with Tab, opens the
sign-up dialog from the keyboard and the sign-in dialog through the link's accessible action,
hears the main window announced as a window when it is activated again, and runs the lookup
button's action on a wrong address. No request reaches any service.

With "lists" (pelorin then talks to the bundled demo service), it also signs in as the demo
account through the sign-in dialog's controls, opens the purchased-items tab and walks into its
list and out again by keys, checking which cell says it has the focus.

usage: atspi_check.py MAIN_WINDOW_ID [PID [lists]]
       (the X window id, for xdotool; pelorin's process id)
Exit 0: passed; 1: failed.
"""
import subprocess
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402
import pyatspi  # noqa: E402

APP_NAME = "Pelorin"
MAIN_TITLE = "Pelorin V1.5"
WINDOW_ID = sys.argv[1] if len(sys.argv) > 1 else None
PELORIN_PID = int(sys.argv[2]) if len(sys.argv) > 2 else None
WITH_LISTS = len(sys.argv) > 3 and sys.argv[3] == "lists"


class CheckFailed(Exception):
    pass


def fail(message):
    raise CheckFailed(message)


def pump():
    """Lets libatspi handle the events that arrived (children added, windows gone)."""
    context = GLib.MainContext.default()
    while context.pending():
        context.iteration(False)


def wait_for(predicate, seconds, what):
    deadline = time.monotonic() + seconds
    while True:
        pump()
        try:
            result = predicate()
        except GLib.Error:
            result = None  # an object went away while it was being read
        if result:
            return result
        if time.monotonic() >= deadline:
            fail(f"timed out after {seconds} s waiting for {what}")
        time.sleep(0.1)


def role(obj):
    return obj.getRoleName()


def has_state(obj, state):
    return obj.getState().contains(state)


def showing(obj):
    return has_state(obj, pyatspi.STATE_SHOWING)


def descendants(root):
    """Every object below root, depth first."""
    stack = [root]
    while stack:
        obj = stack.pop()
        yield obj
        for i in range(obj.childCount - 1, -1, -1):
            child = obj.getChildAtIndex(i)
            if child is not None:
                stack.append(child)


def find(root, role_name, name, only_showing=True):
    for obj in descendants(root):
        if role(obj) == role_name and obj.name == name and (not only_showing or showing(obj)):
            return obj
    return None


def need(root, role_name, name, only_showing=True):
    obj = find(root, role_name, name, only_showing)
    if obj is None:
        where = "shown " if only_showing else ""
        fail(f"no {where}{role_name} named {name!r} under {root.name!r}")
    return obj


def actions(obj):
    try:
        action = obj.queryAction()
    except NotImplementedError:
        return []
    return [action.getName(i) for i in range(action.nActions)]


def do_action(obj, name):
    action = obj.queryAction()
    for i in range(action.nActions):
        if action.getName(i) == name:
            if not action.doAction(i):
                fail(f"the {name} action of {obj.name!r} was refused")
            return
    fail(f"{role(obj)} {obj.name!r} has no {name} action (it has {actions(obj)})")


def top_level(app, role_names, name):
    for i in range(app.childCount):
        window = app.getChildAtIndex(i)
        if window is not None and window.name == name and role(window) in role_names and showing(window):
            return window
    return None


def xdotool(*args):
    subprocess.run(["xdotool", *args], check=True, timeout=10)


def focused_names(root):
    """Every object below root that says it has the keyboard focus, as "role name"."""
    return [f"{role(obj)} {obj.name}" for obj in descendants(root) if has_state(obj, pyatspi.STATE_FOCUSED)]


def expect_focus(window, expected, what):
    """Waits until exactly the objects in `expected` say they are focused; fails showing all."""
    try:
        wait_for(lambda: focused_names(window) == expected, 10, what)
    except CheckFailed as error:
        fail(f"{error}: focused are {focused_names(window)}, not only {expected}")


def press_key_and_expect_focus(window, key, role_name, name):
    xdotool("key", key)
    expected = f"{role_name} {name}"
    expect_focus(window, [expected], f"{key} to move the focus to the {expected}")
    print(f"  {key} -> {expected}, nothing else focused")


def check_dialog(app, title, fields, buttons):
    dialog = wait_for(lambda: top_level(app, ("dialog",), title), 15, f"the dialog {title!r}")
    for field in fields:
        need(dialog, "password text" if "密码" in field else "text", field)
    for button in buttons:
        need(dialog, "push button", button)
    print(f"  dialog {title!r}: fields {fields}, buttons {buttons}")
    do_action(need(dialog, "push button", "关闭"), "Press")
    wait_for(lambda: top_level(app, ("dialog",), title) is None, 15, f"the dialog {title!r} to close")
    print(f"  dialog {title!r} closed through its 关闭 button's Press action")


def main():
    desktop = pyatspi.Registry.getDesktop(0)

    def application():
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.name == APP_NAME:
                return app
        return None

    # What a screen reader hears when a window is activated: its role and its name.
    activations = []

    def on_activate(event):
        try:
            activations.append(f"{event.source.get_role_name()} {event.source.get_name()}")
        except GLib.Error:
            pass

    listener = Atspi.EventListener.new(on_activate)
    listener.register("window:activate")

    app = wait_for(application, 30, f"the application {APP_NAME!r} on the accessibility bus")
    # Read everything from the application itself, never from a stale cache.
    Atspi.Accessible.set_cache_mask(app, Atspi.Cache.NONE)
    # A frame named by its title (a plain "filler" is not announced when it gets the focus).
    main_window = wait_for(lambda: top_level(app, ("frame",), MAIN_TITLE), 15,
                           f"the main window {MAIN_TITLE!r} as a frame")
    print(f"application {APP_NAME!r}, main window {MAIN_TITLE!r} ({role(main_window)})")

    # The process is on the bus once: no second application of it (by name or by process id),
    # such as an empty one a toolkit inside it would register. Given time to come.
    time.sleep(1)
    pump()
    def same(other):
        if other.name.lower() == APP_NAME.lower():
            return True
        try:
            return PELORIN_PID is not None and other.get_process_id() == PELORIN_PID
        except GLib.Error:
            return False
    apps = [desktop.getChildAtIndex(i) for i in range(desktop.childCount)]
    ours = [f"{other.name!r} with {other.childCount} windows" for other in apps if other is not None and same(other)]
    if ours != [f"{APP_NAME!r} with {app.childCount} windows"]:
        fail(f"pelorin is on the accessibility bus as {ours}, not once as {APP_NAME!r}")
    print(f"  on the bus once: {ours[0]}")

    # 1. The controls of the main window, with their names and roles.
    lookup = need(main_window, "push button", "看看能省多少钱")
    address = need(main_window, "text", "宝贝地址")
    if not has_state(address, pyatspi.STATE_EDITABLE):
        fail("the address box is not editable")
    for tab in ("选择要购买的淘宝宝贝", "查看已购买的返款宝贝", "提取返款现金到支付宝", "直接搜可返款的"):
        need(main_window, "page tab", tab)
    for label in ("宝贝名称", "宝贝价格", "可返", "可省"):
        need(main_window, "label", label)
    links = {}
    for name in ("访问网站", "问题反馈", "登录", "注册"):
        links[name] = need(main_window, "link", name)
        if "Press" not in actions(links[name]):
            fail(f"the link {name!r} has no Press action (it has {actions(links[name])})")
    for name in ("积分换礼", "退出登录"):  # signed out: present, not shown
        hidden = need(main_window, "link", name, only_showing=False)
        if showing(hidden):
            fail(f"the link {name!r} is shown while signed out")
    unnamed = [f"{role(obj)}" for obj in descendants(main_window)
               if has_state(obj, pyatspi.STATE_FOCUSABLE) and not obj.name]
    if unnamed:
        fail(f"focusable objects without a name: {unnamed}")
    print("  controls exposed: lookup button, address box, four tabs, value labels, links "
          "(each link with a Press action); every focusable object has a name")

    # 2. Keyboard: from the lookup button, Tab walks the bottom row's shown links in order.
    if WINDOW_ID:
        xdotool("windowfocus", "--sync", WINDOW_ID)
    do_action(lookup, "SetFocus")
    # Only the control with the focus says so: not the current tab beside it.
    expect_focus(main_window, ["push button 看看能省多少钱"], "the lookup button to take the focus")
    for name in ("访问网站", "问题反馈", "登录", "注册"):
        press_key_and_expect_focus(main_window, "Tab", "link", name)
    # On to the tab bar: it and its current tab are focused, not the tab widget around it.
    xdotool("key", "Tab")
    current_tab = "选择要购买的淘宝宝贝"
    expect_focus(main_window, [f"page tab list {current_tab}", f"page tab {current_tab}"],
                 "Tab to move the focus to the tab bar")
    print(f"  Tab -> page tab list and its current page tab {current_tab}, nothing else focused")
    press_key_and_expect_focus(main_window, "shift+Tab", "link", "注册")

    # Space on the focused link 注册 opens the sign-up dialog.
    xdotool("key", "space")
    check_dialog(app, "用户注册", ["用户名", "密码", "确认密码"], ["注册", "关闭"])

    # 3. The link 登录 through its accessible Press action opens the sign-in dialog. Once it is
    # closed and the focus is back on the main window, the window is announced by its title.
    do_action(links["登录"], "Press")
    activations.clear()
    check_dialog(app, "用户登录", ["用户名", "密码"], ["登录", "关闭"])
    if WINDOW_ID:
        xdotool("windowfocus", "--sync", WINDOW_ID)
    wait_for(lambda: f"frame {MAIN_TITLE}" in activations, 15,
             "the main window to be announced as a frame on activation")
    print(f"  main window announced on activation: frame {MAIN_TITLE!r}")

    # 4. The lookup button's action on an address without "id=": the wrong-address box, no request.
    address.queryEditableText().setTextContents("not-an-item-address")
    text = address.queryText()
    wait_for(lambda: text.getText(0, -1) == "not-an-item-address", 10, "the address box to take the text")
    do_action(lookup, "Press")
    box = wait_for(lambda: top_level(app, ("alert", "dialog"), "宝贝地址错误"), 15,
                   "the box titled 宝贝地址错误")
    need(box, "label", "您粘贴的淘宝宝贝地址不正确！")
    print("  lookup button's Press action with a wrong address shows the box 宝贝地址错误")
    do_action(need(box, "push button", "OK"), "Press")
    wait_for(lambda: top_level(app, ("alert", "dialog"), "宝贝地址错误") is None, 15, "the box to close")
    if not has_state(lookup, pyatspi.STATE_ENABLED):
        fail("the lookup button stayed disabled after a wrong address")
    if WITH_LISTS:
        check_list_focus(app, main_window, links)
    print("PASS: the main window and both dialogs are usable through the accessibility bus")
    return 0


def close_box(app, title):
    box = wait_for(lambda: top_level(app, ("alert", "dialog"), title), 15, f"the box titled {title}")
    do_action(need(box, "push button", "OK"), "Press")
    wait_for(lambda: top_level(app, ("alert", "dialog"), title) is None, 15, f"the box {title} to close")


def check_list_focus(app, main_window, links):
    """Signed in as demo, on the purchased-items tab: the list's current cell says it is
    focused while the list has the focus, and no longer once the focus has moved on."""
    do_action(links["登录"], "Press")
    dialog = wait_for(lambda: top_level(app, ("dialog",), "用户登录"), 15, "the sign-in dialog")
    for field, value in (("用户名", "demo"), ("密码", "demo123")):
        box = need(dialog, "password text" if "密码" in field else "text", field)
        box.queryEditableText().setTextContents(value)
        # A password box reads back masked, as many characters as were typed.
        wait_for(lambda: box.queryText().characterCount == len(value), 10, f"the box {field} to take the text")
    do_action(need(dialog, "push button", "登录"), "Press")
    close_box(app, "提示信息")
    wait_for(lambda: top_level(app, ("dialog",), "用户登录") is None, 15, "the sign-in dialog to close")
    print("  signed in as demo through the sign-in dialog's controls")

    if WINDOW_ID:
        xdotool("windowfocus", "--sync", WINDOW_ID)
    do_action(need(main_window, "page tab", "查看已购买的返款宝贝"), "Press")
    purchases = wait_for(lambda: next((obj for obj in descendants(main_window)
                                       if obj.name == "已购买的返款宝贝列表" and showing(obj)), None),
                         15, "the purchased list")
    cells = lambda: [obj for obj in descendants(purchases) if role(obj) == "table cell"]
    wait_for(lambda: len(cells()) >= 20 * 4, 20, "the purchased list's first page (20 rows)")
    # Into the list as the shopper goes there, by a click on a row (Qt offers the list no
    # focus action), then a row down by key.
    xdotool("mousemove", "--window", WINDOW_ID, "60", "230", "click", "1")
    xdotool("key", "Down")
    # The list and its current cell (the second row's first column), and nothing else.
    def list_and_cell():
        names = focused_names(main_window)
        return names if len(names) == 2 and names[0].endswith(" 已购买的返款宝贝列表") else None
    try:
        in_list = wait_for(list_and_cell, 10, "the list and one cell of it to be focused")
    except CheckFailed as error:
        fail(f"{error}: focused are {focused_names(main_window)}")
    print(f"  in the list: {in_list}, nothing else focused")
    # Tab on to the next page button (page 1: the previous page button is disabled).
    press_key_and_expect_focus(main_window, "Tab", "push button", "下一页")
    # Shift+Tab back: the same cell again.
    xdotool("key", "shift+Tab")
    expect_focus(main_window, in_list, "shift+Tab to bring the focus back to the list's cell")
    print(f"  shift+Tab -> {in_list}, the place kept")

if __name__ == "__main__":
    try:
        sys.exit(main())
    except CheckFailed as error:
        print(f"FAIL: {error}")
        sys.exit(1)
    except (GLib.Error, subprocess.SubprocessError) as error:
        print(f"FAIL: {type(error).__name__}: {error}")
        sys.exit(1)
