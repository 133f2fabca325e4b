#!/usr/bin/python3
"""The demo window as a screen reader meets it, through AT-SPI (pyatspi).

Usage: window_over_atspi.py lines DEMO      on an X server (xvfb-run), inside dbus-run-session:
           roles, names and states of the lines, after a toggle and after the next poll
       window_over_atspi.py wayland DEMO    inside dbus-run-session, with weston on its headless
           backend: the start-up check's result, the caption as the compositor got it and the
           Russian exit question, answered with "Да"

Starts the accessibility bus itself (at-spi-bus-launcher) and, for wayland, the compositor.
"""
import os
import re
import subprocess
import sys
import tempfile
import time

import pyatspi

DEADLINE_S = 20.0
CAPTION = "Программатор LPT порта - Лумвек (демо)"


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_for(what, probe, deadline_s=DEADLINE_S):
    """Polls probe() until it returns something true; fails naming `what` at the deadline."""
    end = time.monotonic() + deadline_s
    while True:
        try:
            value = probe()
        except Exception:  # an object that went away between two calls: ask again
            value = None
        if value:
            return value
        if time.monotonic() > end:
            raise Failure("timed out waiting for " + what)
        time.sleep(0.05)


def states(accessible):
    return {pyatspi.stateToString(s) for s in accessible.getState().getStates()}


def descendants(accessible):
    for child in accessible:
        if child is None:
            continue
        yield child
        yield from descendants(child)


def find(root, name=None, prefix=None, role=None):
    for accessible in descendants(root):
        if name is not None and accessible.name != name:
            continue
        if prefix is not None and not accessible.name.startswith(prefix):
            continue
        if role is not None and accessible.getRoleName() != role:
            continue
        return accessible
    return None


def application_of(process):
    def probe():
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.get_process_id() == process.pid:
                return app
        return None
    return wait_for("the demo on the accessibility bus", probe)


def window_of(app, caption):
    return wait_for("the window " + caption,
                    lambda: next((w for w in app if w is not None and w.name == caption), None))


def press(accessible, action):
    actions = accessible.queryAction()
    names = [actions.getName(i) for i in range(actions.nActions)]
    check(action in names, f"{accessible.name!r} has no action {action} (has {names})")
    actions.doAction(names.index(action))


def check_lines(demo):
    window = window_of(application_of(demo), CAPTION)
    wait_for("the start-up's verdict", lambda: find(window, name="LPT порт готов к работе."))

    data2 = find(window, prefix="Data2, ")
    status2 = find(window, prefix="Status2, ")
    check(data2 and status2, "no Data2 or Status2 on the bus")
    # A reader announces a check box and whether it is checked; an output's can be toggled.
    for line in (data2, status2):
        check(line.getRoleName() == "check box",
              f"{line.name!r} is a {line.getRoleName()}, not a check box")
        check("editable" not in states(line), f"{line.name!r} is editable")
        check("Text" not in pyatspi.listInterfaces(line), f"{line.name!r} offers text")
    check("read only" in states(status2), "Status2 is not read-only")
    check("read only" not in states(data2), "Data2 is read-only")
    check(data2.name == "Data2, контакт 4: низкий", f"Data2 named {data2.name!r}")
    check("checked" not in states(data2) and "checked" not in states(status2), "a line starts high")

    # The toggle that a screen reader offers; the loopback plug wires pin 4 to Status2.
    press(data2, "Toggle")
    wait_for("Data2 high", lambda: data2.name == "Data2, контакт 4: высокий" and
             "checked" in states(data2))
    wait_for("Status2 high at the next poll",
             lambda: status2.name == "Status2, контакт 12: высокий" and "checked" in states(status2))
    press(data2, "Toggle")
    wait_for("Status2 low again",
             lambda: status2.name == "Status2, контакт 12: низкий" and "checked" not in states(status2))

    help_button = find(window, role="push button", name="Справка")
    check(help_button is not None, "no button named Справка")
    picture = find(window, role="image")
    check(picture is not None and picture.name and picture.description,
          "the picture has no name or description")


def check_wayland(demo, compositor_log):
    window = window_of(application_of(demo), CAPTION)
    # A compositor need not activate the new window: the start-up check runs all the same.
    wait_for("«Готов»", lambda: find(window, name="Готов", role="label"))
    wait_for("the start-up's verdict", lambda: find(window, name="LPT порт готов к работе."))

    def titles():
        with open(compositor_log, encoding="utf-8", errors="replace") as log:
            return re.findall(r'xdg_toplevel@\d+\.set_title\("([^"]*)"\)', log.read())
    wait_for("the caption at the compositor", lambda: CAPTION in titles())

    press(find(window, role="push button", name="Закрыть"), "Press")
    app = application_of(demo)
    question = wait_for("the exit question",
                        lambda: next((w for w in app if w is not None and w.name == "Выход"), None))
    wait_for("the exit question's title at the compositor", lambda: "Выход" in titles())
    check(find(question, name="Вы действительно хотите выйти из программы?") is not None,
          "the exit question's text")
    check(find(question, role="push button", name="Нет") is not None, "no button «Нет»")
    press(find(question, role="push button", name="Да"), "Press")
    status = demo.wait(timeout=DEADLINE_S)
    check(status == 0, f"the demo ended with status {status}")


def start_compositor(runtime_dir):
    log = os.path.join(runtime_dir, "weston.log")
    socket = "wayland-lptpanel-test"
    compositor = subprocess.Popen(
        ["weston", "--backend=headless-backend.so", "--socket=" + socket, "--idle-time=0",
         "--logger-scopes=log,proto", "--log=" + log],
        env=dict(os.environ, XDG_RUNTIME_DIR=runtime_dir),
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_for("weston's socket", lambda: os.path.exists(os.path.join(runtime_dir, socket)))
    return compositor, socket, log


def main():
    mode, demo_path = sys.argv[1], sys.argv[2]
    children = []
    try:
        children.append(subprocess.Popen(["/usr/libexec/at-spi-bus-launcher",
                                          "--launch-immediately"]))
        env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", LC_ALL="C.UTF-8",
                   QT_QPA_PLATFORMTHEME="")
        with tempfile.TemporaryDirectory() as runtime_dir:
            os.chmod(runtime_dir, 0o700)
            env["XDG_RUNTIME_DIR"] = runtime_dir
            if mode == "wayland":
                compositor, socket, log = start_compositor(runtime_dir)
                children.append(compositor)
                env.update(WAYLAND_DISPLAY=socket, QT_QPA_PLATFORM="wayland")
                env.pop("DISPLAY", None)
                # In a sanitizer build: Qt's Wayland plugin and libwayland leave blocks behind at
                # exit, from a plugin already unloaded; the other window tests look for our leaks.
                env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
            else:
                env["QT_QPA_PLATFORM"] = "xcb"
            demo = subprocess.Popen([demo_path], env=env)
            children.insert(0, demo)
            if mode == "wayland":
                check_wayland(demo, log)
            else:
                check_lines(demo)
        print("1 passed, 0 failed")
        return 0
    except Failure as failure:
        print("FAIL:", failure, file=sys.stderr)
        print("0 passed, 1 failed")
        return 1
    finally:
        for child in children:
            if child.poll() is None:
                child.terminate()
                try:
                    child.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    child.kill()


if __name__ == "__main__":
    sys.exit(main())
