#!/usr/bin/env python3
"""The real pictaro-pro in a real X server.

Starts its own Xvfb and session bus (the test never touches the developer's desktop), opens the
application with two pictures named on its command line and WebKit automation switched on for
this run only, and checks what a user would see and do: the window's title and size, the
background before the page paints, the page itself with the two pictures listed and the
program's version in it, files handed over by later starts of pictaro-pro (no second window),
the bridge's answers and refusals, a batch driven through the page and the native GTK dialogs
into a temporary folder, the compare view opened once over its result, that result dragged out
of the window as its file, the window staying responsive during a long conversion, and closing
the window ending the process in the middle of that conversion without leaving anything
half-written.

Exit status: 0 passed, 1 failed, 77 skipped (no X server could be started).
"""

import argparse
import json
import os
import pathlib
import re
import subprocess
import sys
import time

from window_harness import (
    Drag, Failure, TestMachine, check, free_port, report_failure, start_webdriver, wait_for_window, wait_until,
    write_noise_png, write_png)

TOOLS = ["WebKitWebDriver", "xdotool", "xwininfo", "xprop", "import", "convert", "dbus-daemon"]
BACKGROUND = "#0c121b"
TITLE = "Pictaro Pro"
NOTHING_ADDED = "No new supported images found. Add PNG, JPG, WebP, BMP, GIF, TIFF, HEIC, AVIF or JPEG XL files."


# ---------------------------------------------------------------------------------------------
# Pictures of this test.

def write_shapes_png(path):
    """64 x 48: a red disc and a blue bar on white, a few clean outlines to trace."""
    def colour(x, y):
        if (x - 20) ** 2 + (y - 24) ** 2 < 144:
            return (220, 30, 40)
        if 40 <= x < 60 and 8 <= y < 40:
            return (30, 60, 200)
        return (255, 255, 255)
    write_png(path, 64, 48, (bytes(c for x in range(64) for c in colour(x, y)) for y in range(48)))


def write_blocks_png(path, width, height, colour):
    """Two flat colours side by side on white: a small picture that traces in a moment."""
    def pixel(x, y):
        if x < width // 2:
            return colour
        return (255, 255, 255) if y < height // 2 else (20, 20, 20)
    write_png(path, width, height, (bytes(c for x in range(width) for c in pixel(x, y)) for y in range(height)))


# ---------------------------------------------------------------------------------------------

INVOKE = """
window.__PICTARO__.invoke(arguments[0], arguments[1]).then(
    (value) => done({ resolved: value }),
    (reason) => done({ rejected: reason }));
"""


def check_bridge(driver, picture):
    """Replies arrive as resolved JSON or rejected messages; names outside the two commands and
    calls that do not come from the injected script are refused."""
    info = driver.async_script(INVOKE, "inspect_image", {"path": picture})
    check("resolved" in info, f"inspect_image was rejected: {info}")
    check((info["resolved"]["width"], info["resolved"]["height"]) == (64, 48),
          f"inspect_image answered {info['resolved']}")
    check(info["resolved"]["previewDataUrl"].startswith("data:image/png;base64,"), "no PNG preview")

    cases = [
        ("inspect_image", {}, "invalid args `path` for command `inspect_image`: "
                              "command inspect_image missing required key path"),
        ("read_file", {"path": picture}, "command `read_file` is not allowed"),
        ("Inspect_image", {"path": picture}, "command `Inspect_image` is not allowed"),
        ("plugin:dialog|save", {}, "command `plugin:dialog|save` is not allowed"),
    ]
    for command, args, message in cases:
        reply = driver.async_script(INVOKE, command, args)
        check(reply == {"rejected": message}, f"{command} answered {reply}, expected the rejection {message!r}")

    # A page script that posts to the handler itself does not know this run's token: it is
    # treated like a sub-frame and refused, whatever it asks for.
    forged = driver.async_script("""
        window.webkit.messageHandlers.pictaro.postMessage(JSON.stringify(
            { token: "0", kind: "dialog", name: "save", options: {} })).then(done, (e) => done("threw " + e));
    """)
    check(json.loads(forged) == {"ok": False, "error": "calls from sub-frames are refused"},
          f"a forged save dialog call answered {forged}")

    # The page's content security policy is in force: an inline script the page adds is blocked.
    inline = driver.script("""
        const s = document.createElement("script");
        s.textContent = "window.__inlineRan = true;";
        document.head.appendChild(s);
        return window.__inlineRan === true;
    """)
    check(inline is False, "an inline script ran: the content security policy is missing")


LISTED = """
return [...document.querySelectorAll('.file-item')].map((item) => [
    item.querySelector('.file-name')?.textContent ?? '', item.querySelector('.file-meta')?.textContent ?? '']);
"""


def wait_listed(driver, expected, timeout=60):
    """Waits until the page lists exactly `expected`, (file name, "W × H") pairs in order, each
    picture inspected."""
    deadline = time.monotonic() + timeout
    while True:
        entries = driver.script(LISTED)
        if len(entries) == len(expected) and all(
                name == want_name and size in meta for (name, meta), (want_name, size) in zip(entries, expected)):
            return
        if time.monotonic() > deadline:
            raise Failure(f"the page lists {entries}, expected {expected}")
        time.sleep(0.2)


def hand_over(app, env, cwd, *files):
    """Starts pictaro-pro again with `files` from `cwd`: it must give them to the running window
    and end at once, without a window of its own."""
    try:
        done = subprocess.run([app, *files], env=env, cwd=cwd, capture_output=True, text=True, timeout=30)
    except subprocess.TimeoutExpired:
        raise Failure(f"pictaro-pro {' '.join(files)} was still running after 30 s, a window open")
    check(done.returncode == 0, f"pictaro-pro {' '.join(files)} ended with {done.returncode}: {done.stderr}")


def check_one_window(desktop, driver):
    windows = desktop.windows_named(TITLE)
    check(len(windows) == 1, f"{len(windows)} windows titled {TITLE!r}")
    handles = driver.call("GET", f"/session/{driver.session}/window/handles")
    check(len(handles) == 1, f"{len(handles)} web views")


def check_version(driver, app):
    """The program and its page tell the same version: both come from the build's one version."""
    printed = subprocess.run([app, "--version"], capture_output=True, text=True, timeout=30).stdout.strip()
    match = re.fullmatch(r"pictaro-pro (\d+\.\d+\.\d+)", printed)
    check(match is not None, f"pictaro-pro --version printed {printed!r}")
    shown = driver.script("""
        return [...document.querySelectorAll('body *')].some(
            (e) => e.children.length === 0 && e.textContent.trim() === arguments[0]);
    """, "v" + match.group(1))
    check(shown, f"the page shows no v{match.group(1)}")


def check_navigation(driver):
    """The page stays the embedded page: navigation elsewhere and new windows are refused."""
    driver.script("window.__stillHere = true;")
    for target in ["https://example.com/", "file:///etc/hostname", "about:blank"]:
        driver.script("location.href = arguments[0];", target)
        time.sleep(0.5)
        check(driver.call("GET", f"/session/{driver.session}/url") == "pictaro://localhost/index.html"
              and driver.script("return window.__stillHere === true;"), f"the page navigated to {target}")
    opened = driver.script("return window.open('pictaro://localhost/index.html', '_blank');")
    check(opened is None, "window.open returned a window")
    handles = driver.call("GET", f"/session/{driver.session}/window/handles")
    check(len(handles) == 1, f"{len(handles)} windows after window.open")


def check_compare_view(desktop, window, driver, shots):
    """Clicking the result preview opens the compare view over the whole window, the trace drawn
    by the program from its SVG beside the original; Escape closes it and gives the focus back."""
    opener = ".preview-side:nth-child(2) .preview-open"
    driver.script("document.querySelector(arguments[0]).scrollIntoView({ block: 'center' });", opener)
    driver.click(opener)
    wait_until(lambda: driver.script("return document.querySelector('[role=\"dialog\"]') !== null;"), 10,
               "the compare view to open")
    def compare_view_state():
        return driver.script("""
            const d = document.querySelector('[role="dialog"]');
            const box = d.getBoundingClientRect();
            return { modal: d.getAttribute("aria-modal"), title: d.querySelector("#compare-title").textContent,
                     box: [box.x, box.y, box.width, box.height], size: [innerWidth, innerHeight],
                     // The sharper drawings laid over a zoomed picture carry no name of their own.
                     images: [...d.querySelectorAll(".compare-viewport img")].filter((i) => i.alt !== "")
                             .map((i) => [i.alt,
                             i.src.slice(0, 26), i.complete && i.naturalWidth > 0]),
                     inert: document.querySelector(".app-frame").inert === true,
                     focusInside: d.contains(document.activeElement) };""")

    # Both sides are drawn by the program on request (the original again at screen size once the
    # view knows its size), so they settle a moment after the view opens.
    last = []

    def settled():
        state = compare_view_state()
        last[:] = [state["images"]]
        return state if len(state["images"]) == 2 and all(i[2] for i in state["images"]) else None

    try:
        shown = wait_until(settled, 30, "both pictures of the compare view to load")
    except Failure as failure:
        raise Failure(f"{failure}: {last}") from None
    print(f"compare view: {shown['title']}, {shown['images']}")
    check(shown["modal"] == "true" and shown["title"] == "shapes.png", f"compare view {shown}")
    check(shown["box"] == [0, 0, *shown["size"]], f"the compare view covers {shown['box']}, not the window")
    check(shown["images"] == [["Original shapes.png", "data:image/png;base64,iVBO", True],
                              ["Converted result for shapes.png", "data:image/png;base64,iVBO", True]],
          f"compare view pictures {shown['images']}")
    check(shown["inert"] and shown["focusInside"], "the page behind still takes the focus")
    time.sleep(1)  # let the web view paint; the picture is for review
    desktop.screenshot(window, os.path.join(shots, "compare.png"))
    driver.press("\ue00c")  # Escape
    wait_until(lambda: driver.script("return document.querySelector('[role=\"dialog\"]') === null;"), 10,
               "Escape to close the compare view")
    check(driver.script("return document.activeElement === document.querySelector(arguments[0]);", opener),
          "the focus did not go back to the preview")


def drag_files(desktop, driver, drag_source, path):
    """Drags `path` from a stand-in file manager over the window, out again, back in, and drops
    it there. The page must see enter, over, leave, then enter, over and the drop with the path,
    and highlight its drop zone while a drag is over it."""
    driver.script("""
        window.__dragEvents = [];
        window.__PICTARO__.onDragDrop((e) => window.__dragEvents.push([e.type, e.paths]));
    """)
    source = subprocess.Popen([drag_source, "1420", "40", path], env=desktop.env)
    try:
        handle = wait_until(lambda: desktop.windows_named("drag source"), 30, "the drag source")[0]
        wait_until(lambda: desktop.viewable(handle), 30, "the drag source to show")
        time.sleep(0.5)

        drag = Drag(desktop, 1480, 100)
        drag.move(1460, 100)  # past GTK's drag threshold: the drag starts
        drag.move(600, 400, steps=10)
        wait_until(lambda: driver.script("return document.querySelector('.dropzone.drop-active') !== null;"),
                   10, "the drop zone to light up under the drag")
        drag.move(1460, 100, steps=10)  # back out to the source window
        wait_until(lambda: driver.script("return document.querySelector('.dropzone.drop-active') === null;"),
                   10, "the drop zone to go dark when the drag leaves")
        drag.move(600, 400, steps=10)
        drag.drop()
        events = wait_until(lambda: (lambda e: e if e and e[-1][0] == "drop" else None)(
                                driver.script("return window.__dragEvents;")), 10, "the drop")
    finally:
        source.terminate()
        source.wait()
    # Consecutive repeats of one kind say nothing about order; collapse them.
    kinds = [kind for i, (kind, _) in enumerate(events) if i == 0 or events[i - 1][0] != kind]
    print(f"drag events: {kinds}")
    check(kinds == ["enter", "over", "leave", "enter", "over", "drop"], f"drag events {kinds}")
    check(events[-1][1] == [path], f"the drop carried {events[-1][1]}")


def drag_result_out(desktop, window, driver, drag_tool, written):
    """Drags the result preview out of the window onto a stand-in file manager: what it receives
    is the written file itself, as a text/uri-list of its path, and the drag opens no compare view."""
    target = subprocess.Popen([drag_tool, "--drop", "1420", "40"], env=desktop.env, stdout=subprocess.PIPE,
                              text=True)
    try:
        handle = wait_until(lambda: desktop.windows_named("drop target"), 30, "the drop target")[0]
        wait_until(lambda: desktop.viewable(handle), 30, "the drop target to show")
        opener = ".preview-side:nth-child(2) .preview-open"
        driver.script("document.querySelector(arguments[0]).scrollIntoView({ block: 'center' });", opener)
        time.sleep(0.3)  # the scroll settles before the pointer is placed on what it brought into view
        x, y = driver.script("const r = document.querySelector(arguments[0]).getBoundingClientRect();"
                             "return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)];", opener)
        left, top = desktop.geometry(window)[:2]
        drag = Drag(desktop, left + x, top + y)
        drag.move(left + x + 30, top + y)  # past the page's drag threshold: the window takes the drag on
        drag.move(1480, 100, steps=15)
        drag.drop()
        try:
            dropped, _ = target.communicate(timeout=15)
        except subprocess.TimeoutExpired:
            raise Failure("nothing was dropped on the stand-in file manager within 15 s")
    finally:
        if target.poll() is None:
            target.kill()
            target.wait()
    print(f"dragged out: {dropped.strip()}")
    check(dropped.splitlines() == [pathlib.Path(written).as_uri()], f"the drag out carried {dropped!r}")
    check(driver.script("return document.querySelector('[role=\"dialog\"]') === null;"),
          "dragging the result out opened the compare view")


def run(app, drag_source, shots, keep):
    machine = TestMachine("gui_window")
    status = machine.start(TOOLS)
    if status is not None:
        return status
    work, desktop = machine.work, machine.desktop
    inspector_port = free_port()
    env = machine.app_env(WEBKIT_INSPECTOR_SERVER=f"127.0.0.1:{inspector_port}")
    app_log = open(os.path.join(work, "app.log"), "w")
    # Two pictures named on the command line, relative to the folder it starts in.
    write_blocks_png(os.path.join(work, "bars.png"), 40, 30, (200, 40, 40))
    write_blocks_png(os.path.join(work, "tiles.png"), 50, 20, (40, 160, 60))
    process = subprocess.Popen([app, "bars.png", "tiles.png"], env=env, cwd=work, stdout=app_log,
                               stderr=subprocess.STDOUT)
    driver_process = None
    try:
        picture = os.path.join(work, "shapes.png")
        write_shapes_png(picture)
        out = os.path.join(work, "out")
        os.mkdir(out)
        os.makedirs(shots, exist_ok=True)
        stale = os.path.join(shots, "failure.png")
        if os.path.exists(stale):
            os.remove(stale)  # from an earlier failed run; it would mislead whoever looks here

        # The window: title from the setup step, its size, its background before the page paints.
        window = wait_for_window(desktop, process, TITLE)
        first = os.path.join(shots, "before-paint.png")
        desktop.screenshot(window, first)
        check(desktop.title(window) == TITLE, f"window title {desktop.title(window)!r}")
        check(desktop.geometry(window)[2:] == (1260, 780), f"window size {desktop.geometry(window)[2:]}")
        check(desktop.min_size_hint(window) == (1050, 650), f"minimum size hint {desktop.min_size_hint(window)}")
        check(desktop.icon_sizes(window) == [16, 32, 48, 64, 128, 256], f"window icons {desktop.icon_sizes(window)}")
        # Taken as soon as the window shows, normally long before the page paints: then all of
        # it is the frame colour. Should the page have painted already, the frame colour still
        # covers a good part of it; the toolkit's own white or grey would have none.
        first_share = desktop.share_of(first, BACKGROUND)
        print(f"first screenshot: {first_share:.3f} of it {BACKGROUND}")
        check(first_share == 1.0 or first_share > 0.05,
              f"first screenshot: only {first_share:.3f} of it is {BACKGROUND}")

        driver_process, driver = start_webdriver(inspector_port)
        driver.start()

        # The page: the embedded document, its script running with the injected shell object.
        check(driver.call("GET", f"/session/{driver.session}/url") == "pictaro://localhost/index.html",
              "the window does not show the embedded page")
        wait_until(lambda: driver.script("return window.__PICTARO__?.present === true && "
                                         "document.querySelector('.dropzone') !== null;"),
                   60, "the page to render with the shell object")
        painted = os.path.join(shots, "window.png")
        wait_until(lambda: desktop.screenshot(window, painted) or desktop.colour_count(painted) > 1000,
                   30, "the page to paint")
        check(desktop.title(window) == TITLE, "the page's document title replaced the window title")
        wait_listed(driver, [("bars.png", "40 × 30"), ("tiles.png", "50 × 20")])
        check_version(driver, app)

        # Later starts hand their files to this window, from wherever they start: a file the page
        # does not take gets its usual notice, a picture is added, and no start opens a window.
        elsewhere = os.path.join(work, "elsewhere")
        os.mkdir(elsewhere)
        with open(os.path.join(elsewhere, "notes.txt"), "w") as f:
            f.write("not a picture\n")
        write_blocks_png(os.path.join(elsewhere, "dots.png"), 30, 30, (40, 60, 200))
        hand_over(app, env, elsewhere, "notes.txt")
        notice = wait_until(lambda: driver.text(".notice-text"), 30, "the notice for notes.txt")
        check(notice == NOTHING_ADDED, f"notice {notice!r} for notes.txt")
        hand_over(app, env, elsewhere, "dots.png")
        wait_listed(driver, [("bars.png", "40 × 30"), ("tiles.png", "50 × 20"), ("dots.png", "30 × 30")])
        hand_over(app, env, elsewhere)
        check_one_window(desktop, driver)

        # The minimum size holds when the window is asked to shrink below it.
        rect = driver.set_window_rect(800, 500)
        check((rect["width"], rect["height"]) == (1050, 650), f"shrunk to {rect['width']}x{rect['height']}")
        rect = driver.set_window_rect(1260, 780)
        check((rect["width"], rect["height"]) == (1260, 780), f"restored to {rect['width']}x{rect['height']}")

        check_bridge(driver, picture)
        check_navigation(driver)

        # One conversion through the page, the dialogs and the bridge.
        driver.click(".dropzone")
        desktop.type_into_dialog("Choose images", picture)
        wait_listed(driver, [("bars.png", "40 × 30"), ("tiles.png", "50 × 20"), ("dots.png", "30 × 30"),
                             ("shapes.png", "64 × 48")])
        # Now and then, on a busy machine, GTK's folder chooser answers with the folder it started
        # in rather than the typed one (the typed path had not taken yet when Return came). A
        # person would choose again, and so does the test, once; a page that ignored the answer
        # would fail both times.
        for attempt in (1, 2):
            driver.click(".folder-picker")
            desktop.type_into_dialog("Choose destination folder", out)
            try:
                wait_until(lambda: driver.text(".folder-picker .folder-text") == out, 30,
                           f"the folder {out} to be chosen")
                break
            except Failure as failure:
                shown = driver.text(".folder-picker .folder-text")
                if attempt == 2:
                    raise Failure(f"{failure}; the page shows {shown!r}")
                print(f"the folder chooser answered {shown!r}; choosing again")
        driver.click(".primary-button")
        notice = wait_until(lambda: driver.text(".notice-text"), 120, "the batch to end")
        check(notice == "Batch finished: 4 converted.", f"notice {notice!r}")
        written = os.path.join(out, "shapes-pictaro.svg")
        check(sorted(os.listdir(out)) == ["bars-pictaro.svg", "dots-pictaro.svg", "shapes-pictaro.svg",
                                          "tiles-pictaro.svg"], f"files written: {os.listdir(out)}")
        with open(written, encoding="utf-8") as f:
            svg = f.read()
        # The white ground, the blue bar and the red disc, each traced in its own colour.
        # Compact documents write fills in lower case, and in three digits where that is exact.
        fills = sorted({"#" + (h if len(h) == 6 else "".join(c * 2 for c in h)).upper()
                        for h in re.findall(r'fill="#([0-9A-Fa-f]{6}|[0-9A-Fa-f]{3})"', svg)})
        check("<svg" in svg and fills == ["#1E3CC8", "#DC1E28", "#FFFFFF"], f"the written SVG has the fills {fills}")
        check(driver.script("return document.querySelectorAll('.file-item .status-success').length;") == 4,
              "the entries are not all marked done")
        driver.script("document.querySelector('.preview-panel').scrollIntoView({ block: 'center' });")
        time.sleep(1)  # let the web view paint what the page now holds; the picture is for review
        desktop.screenshot(window, os.path.join(shots, "converted.png"))
        check_compare_view(desktop, window, driver, shots)
        drag_result_out(desktop, window, driver, drag_source, written)

        # A picture dropped on the window; then its long conversion keeps the window responsive,
        # and closing the window ends the process at once in the middle of it.
        noise = os.path.join(work, "noise.png")
        write_noise_png(noise, 1600)
        drag_files(desktop, driver, drag_source, noise)
        wait_until(lambda: "1600 × 1600" in (driver.script(
                       "const m = document.querySelectorAll('.file-item .file-meta');"
                       "return m.length === 5 ? m[4].textContent : '';") or ""),
                   120, "the dropped noise picture to be inspected")
        finished = {name: open(os.path.join(out, name), "rb").read() for name in os.listdir(out)}
        driver.click(".primary-button")
        converting = "return document.querySelector('.file-item .spin') !== null;"
        wait_until(lambda: driver.script(converting), 30, "the conversion to start")
        # The page keeps answering while the job runs: were the job on the event loop's thread,
        # these calls would wait for it and find the conversion over.
        for _ in range(3):
            check(driver.script(converting), "the long conversion ended before the window was closed")
            time.sleep(0.5)
        desktop.screenshot(window, os.path.join(shots, "converting.png"))
        check(process.poll() is None, "the application ended on its own")
        check(driver.script(converting), "the long conversion ended before the window was closed")
        desktop.request_close(window)
        try:
            status = process.wait(10)
        except subprocess.TimeoutExpired:
            raise Failure("the process is still running 10 s after its window was closed")
        check(status == 0, f"the process ended with status {status}")
        # The file in progress was written without a name: it went with the process. The folder
        # holds the finished results alone, whole, and nothing half-written or temporary.
        check(sorted(os.listdir(out)) == sorted(finished),
              f"files left after closing the window mid-batch: {sorted(os.listdir(out))}, before it {sorted(finished)}")
        for name, content in finished.items():
            with open(os.path.join(out, name), "rb") as f:
                check(f.read() == content, f"{name} changed when the window was closed mid-batch")
        with open(written, encoding="utf-8") as f:
            check(f.read() == svg, "the finished result changed after the window was closed")
        print(f"screenshots in {shots}")
        return 0
    except Failure as failure:
        app_log.flush()
        report_failure(failure, desktop, os.path.join(shots, "failure.png"), os.path.join(work, "app.log"))
        return 1
    finally:
        for child in (driver_process, process):
            if child is not None and child.poll() is None:
                child.kill()
                child.wait()
        app_log.close()
        machine.stop(keep)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("app", help="path of the pictaro-pro executable")
    parser.add_argument("drag_source", help="path of the stand-in file manager for drag and drop")
    parser.add_argument("shots", help="folder for the screenshots")
    parser.add_argument("--keep", action="store_true", help="keep the temporary folder")
    options = parser.parse_args()
    return run(os.path.abspath(options.app), os.path.abspath(options.drag_source), os.path.abspath(options.shots),
               options.keep)


if __name__ == "__main__":
    sys.exit(main())
