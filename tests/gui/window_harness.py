"""Plumbing shared by the window tests: an X server, a session bus, a scratch folder and a home of
the test's own (the tests never touch the developer's desktop), the tools that act on the screen,
a minimal WebDriver client, and pictures made on the spot, so the tests need no fixture files.
"""

import ctypes
import json
import os
import re
import shutil
import socket
import struct
import subprocess
import tempfile
import time
import urllib.error
import urllib.request
import zlib

SKIP = 77


class Failure(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failure(what)


def wait_until(probe, timeout, what, interval=0.2):
    """Polls `probe` until it returns something truthy; fails with `what` after `timeout` s."""
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure(f"timed out after {timeout} s waiting for {what}")
        time.sleep(interval)


def wait_for_window(desktop, process, title, timeout=60):
    """The first window titled `title`; fails at once, with the process's status, should the
    process end before showing one (it cannot open the display, it crashed, it handed its work to
    another instance)."""
    def shown():
        status = process.poll()
        if status is not None:
            raise Failure(f"the application ended with status {status} before its window showed")
        return desktop.windows_named(title)
    return wait_until(shown, timeout, f"the window \"{title}\"")[0]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]



# ---------------------------------------------------------------------------------------------
# Pictures made here, so the test needs no fixture files.

def write_png(path, width, height, rows):
    """An 8-bit RGB PNG from `rows`, each a bytes object of width * 3 samples."""
    data = bytearray()
    for row in rows:
        data.append(0)  # no filter
        data.extend(row)

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body
                + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(bytes(data), 1)))
        f.write(chunk(b"IEND", b""))



def write_noise_png(path, side):
    """Random colours: the slowest kind of picture to trace (about half a minute at 1600 px
    here), so its conversion is still running when the test closes the window."""
    write_png(path, side, side, (os.urandom(side * 3) for _ in range(side)))



# ---------------------------------------------------------------------------------------------
# The X server and the tools that act on it.

class XServer:
    def __init__(self):
        self.process = None
        self.display = None

    def start(self):
        xvfb = shutil.which("Xvfb")
        if xvfb is None:
            return False
        read_end, write_end = os.pipe()
        # -noreset: by default the server resets whenever its last client leaves, and a reset
        # drops every connection still in its handshake. The tests' short-lived probes (each
        # xdotool call is a client) are often that last client just as the window connects, and
        # on a busy machine the window's handshake is slow enough to be cut: it then ends with
        # "cannot open a display". A desktop session always holds clients and never resets.
        try:
            self.process = subprocess.Popen(
                [xvfb, "-displayfd", str(write_end), "-screen", "0", "1600x1000x24", "-nolisten", "tcp",
                 "-noreset"],
                pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        except OSError:
            return False
        finally:
            os.close(write_end)
        number = b""
        deadline = time.monotonic() + 20
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            piece = os.read(read_end, 16)
            if not piece:
                break
            number += piece
        os.close(read_end)
        if not number.strip().isdigit():
            self.stop()
            return False
        self.display = ":" + number.strip().decode()
        return True

    def stop(self):
        if self.process is not None and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()


class SessionBus:
    """A D-Bus session bus of the test's own: the running window registers its name there, and
    later starts of pictaro-pro find it there to hand their files over."""

    def __init__(self):
        self.process = None
        self.address = None

    def start(self):
        self.process = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.address = self.process.stdout.readline().strip()
        return self.address != ""

    def stop(self):
        if self.process is not None and self.process.poll() is None:
            self.process.terminate()
            self.process.wait(10)


class Desktop:
    def __init__(self, display):
        self.env = dict(os.environ, DISPLAY=display)
        self.display = display

    def run(self, *command):
        done = subprocess.run(command, env=self.env, capture_output=True, text=True, timeout=30)
        return done.stdout.strip() if done.returncode == 0 else None

    def windows_named(self, name):
        found = self.run("xdotool", "search", "--onlyvisible", "--name", f"^{name}$")
        return found.split() if found else []

    def title(self, window):
        return self.run("xdotool", "getwindowname", window)

    def geometry(self, window):
        """(x, y, width, height) of the window on the screen."""
        info = self.run("xwininfo", "-id", window)
        check(info is not None, f"xwininfo cannot describe window {window}")
        fields = {}
        for line in info.splitlines():
            key, _, value = line.strip().partition(":")
            fields[key] = value.strip()
        return (int(fields["Absolute upper-left X"]), int(fields["Absolute upper-left Y"]),
                int(fields["Width"]), int(fields["Height"]))

    def min_size_hint(self, window):
        hints = self.run("xprop", "-id", window, "WM_NORMAL_HINTS") or ""
        for line in hints.splitlines():
            if "minimum size" in line:
                parts = line.split(":")[1].split()
                return int(parts[0]), int(parts[2])
        return None

    def icon_sizes(self, window):
        """The square sizes of the window's icons (_NET_WM_ICON), smallest first."""
        icons = self.run("xprop", "-len", "4000000", "-id", window, "_NET_WM_ICON") or ""
        sizes = {int(w) for w, h in re.findall(r"Icon \((\d+) x (\d+)\)", icons) if w == h}
        return sorted(sizes)

    def screenshot(self, window, path):
        x, y, width, height = self.geometry(window)
        check(self.run("import", "-window", "root", "-crop", f"{width}x{height}+{x}+{y}", "+repage", path)
              is not None, "import cannot take a screenshot")

    def colour_count(self, path):
        return int(self.run("convert", path, "-format", "%k", "info:"))

    def share_of(self, path, colour):
        """Share of the picture's pixels that are exactly `colour`."""
        return float(self.run("convert", path, "-fill", "black", "+opaque", colour, "-fill", "white",
                              "-opaque", colour, "-colorspace", "gray", "-format", "%[fx:mean]", "info:"))

    def shown_titles(self):
        """The titles of the windows on the screen, for a failure's report."""
        found = self.run("xdotool", "search", "--onlyvisible", "--name", ".") or ""
        return [self.title(window) for window in found.split()]

    def viewable(self, window):
        """Whether the window exists and is shown. A search by name cannot tell this reliably: it
        fails as a whole when any window vanishes while it runs, and dialogs come and go."""
        info = self.run("xwininfo", "-id", window)
        return info is not None and "IsViewable" in info

    def type_into_dialog(self, title, text, timeout=30):
        """Types a path into the GTK file chooser titled `title` and accepts it."""
        dialog = wait_until(lambda: self.windows_named(title), timeout, f"the dialog \"{title}\"")[0]
        wait_until(lambda: self.viewable(dialog), timeout, f"the dialog \"{title}\" to show")
        # The chooser is still setting itself up for a while after it shows (it reads its first
        # folder then). On a busy machine a folder chooser typed into half a second after it
        # showed sometimes accepted the folder it started in instead of the typed path, so the
        # typing waits until the dialog has stopped changing on screen.
        self.wait_settled(dialog, timeout)
        # xdotool sends keys to a focused window through the X server's keyboard. A Return sent
        # as a slow dialog is still taking an earlier one arrives after the dialog has gone; the
        # keyboard focus has then fallen back to the screen, which hands keys to the window under
        # the pointer. Over the window, the page would take that Return on the control that
        # opened the dialog, and open it again. In a corner no window covers, it reaches nobody.
        self.park_pointer()
        # On a busy machine a key can still be lost while the chooser is at work (the location
        # entry never opens, or takes half the path): then the whole path is typed again, over
        # whatever the entry holds.
        for _ in range(3):
            self.run("xdotool", "windowfocus", "--sync", dialog)
            self.run("xdotool", "key", "--window", dialog, "ctrl+l")
            time.sleep(0.3)
            self.run("xdotool", "key", "--window", dialog, "ctrl+a")
            self.run("xdotool", "type", "--window", dialog, "--delay", "10", text)
            # The location entry completes folder names as it goes; the first Return may only
            # take the completion or enter the typed folder, a later one accepts the dialog.
            for _ in range(4):
                time.sleep(0.5)
                if not self.viewable(dialog):
                    return
                self.run("xdotool", "key", "--window", dialog, "Return")
        wait_until(lambda: not self.viewable(dialog), timeout, f"the dialog \"{title}\" to close")

    def wait_settled(self, window, timeout):
        """Waits until two pictures of `window` half a second apart are the same."""
        def picture():
            try:
                done = subprocess.run(["import", "-window", window, "rgb:-"], env=self.env, capture_output=True,
                                      timeout=30)
            except subprocess.TimeoutExpired:  # import can hang on a window that goes away meanwhile
                return None
            return done.stdout if done.returncode == 0 else None
        last = [picture()]

        def unchanged():
            time.sleep(0.5)
            current = picture()
            same = current is not None and current == last[0]
            last[0] = current
            return same
        wait_until(unchanged, timeout, f"window {window} to stop changing", interval=0)

    def park_pointer(self):
        """Moves the pointer to the screen's bottom-right corner, which no window of the tests
        covers (they are smaller than the screen and placed from its top left)."""
        width, height = (int(n) for n in self.run("xdotool", "getdisplaygeometry").split())
        self.run("xdotool", "mousemove", str(width - 1), str(height - 1))

    def request_close(self, window):
        """Asks the window to close as a window manager's close button does (WM_DELETE_WINDOW)."""
        x11 = ctypes.CDLL("libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XInternAtom.restype = ctypes.c_ulong
        x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
        x11.XFlush.argtypes = [ctypes.c_void_p]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

        class ClientMessage(ctypes.Structure):
            _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                        ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                        ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                        ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 24)]

        connection = x11.XOpenDisplay(self.display.encode())
        check(connection, "cannot connect to the X server to close the window")
        event = ClientMessage()
        event.type = 33  # ClientMessage
        event.window = int(window)
        event.message_type = x11.XInternAtom(connection, b"WM_PROTOCOLS", 0)
        event.format = 32
        event.data[0] = x11.XInternAtom(connection, b"WM_DELETE_WINDOW", 0)
        event.data[1] = 0  # CurrentTime
        x11.XSendEvent(connection, int(window), 0, 0, ctypes.byref(event))
        x11.XFlush(connection)
        x11.XCloseDisplay(connection)


# ---------------------------------------------------------------------------------------------
# A minimal W3C WebDriver client for WebKitWebDriver.

class WebDriver:
    def __init__(self, port):
        self.base = f"http://127.0.0.1:{port}"
        self.session = None

    def call(self, method, path, body=None, timeout=60):
        data = json.dumps(body).encode() if body is not None else None
        request = urllib.request.Request(self.base + path, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=timeout) as reply:
                return json.load(reply)["value"]
        except urllib.error.HTTPError as error:
            detail = json.load(error).get("value", {})
            raise Failure(f"WebDriver {method} {path}: {detail.get('error')}: {detail.get('message')}")

    def start(self, timeout=60):
        def attempt():
            try:
                value = self.call("POST", "/session", {"capabilities": {"alwaysMatch": {}}}, timeout=10)
                return value["sessionId"]
            except (urllib.error.URLError, ConnectionError, Failure, OSError):
                return None
        self.session = wait_until(attempt, timeout, "a WebDriver session with the window", interval=0.5)

    def _session(self, method, path, body=None, timeout=60):
        return self.call(method, f"/session/{self.session}{path}", body, timeout)

    def script(self, source, *args):
        return self._session("POST", "/execute/sync", {"script": source, "args": list(args)})

    def async_script(self, source, *args):
        """Runs `source` with `done` bound to the completion callback."""
        wrapped = "const done = arguments[arguments.length - 1];\n" + source
        return self._session("POST", "/execute/async", {"script": wrapped, "args": list(args)})

    def find(self, selector):
        element = self._session("POST", "/element", {"using": "css selector", "value": selector})
        return next(iter(element.values()))

    def click(self, selector):
        self._session("POST", f"/element/{self.find(selector)}/click", {})

    def text(self, selector):
        return self.script("const e = document.querySelector(arguments[0]); return e ? e.textContent : null;",
                           selector)

    def press(self, key):
        """Presses and releases one key on whatever has the focus (WebDriver key codes)."""
        self._session("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": [
            {"type": "keyDown", "value": key}, {"type": "keyUp", "value": key}]}]})
        self._session("DELETE", "/actions")

    def window_rect(self):
        return self._session("GET", "/window/rect")

    def set_window_rect(self, width, height):
        return self._session("POST", "/window/rect", {"width": width, "height": height})




def start_webdriver(inspector_port):
    """WebKitWebDriver attached to the window whose WebKit inspector listens on `inspector_port`:
    its process and a client for it (the session starts with the client's `start`)."""
    driver_port = free_port()
    process = subprocess.Popen(
        ["WebKitWebDriver", f"--port={driver_port}", f"--target=127.0.0.1:{inspector_port}"],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return process, WebDriver(driver_port)


# ---------------------------------------------------------------------------------------------
# A machine of the test's own.

class TestMachine:
    """An X server, a session bus and a scratch folder of the test's own, with a home for the
    application inside the folder."""

    def __init__(self, name):
        self.name = name
        self.server = None
        self.bus = None
        self.work = None
        self.desktop = None
        self.home = None

    def start(self, tools):
        """Starts it all; returns None when it is ready, else the test's exit status, having said
        why (a missing tool fails, a missing X server skips)."""
        missing = [tool for tool in tools if shutil.which(tool) is None]
        if missing:
            print(f"FAIL: missing {', '.join(missing)}; scripts/bootstrap.sh installs them")
            return 1
        self.server = XServer()
        if not self.server.start():
            print("SKIP: no X server could be started (Xvfb missing or failing)")
            return SKIP
        self.bus = SessionBus()
        if not self.bus.start():
            print("FAIL: dbus-daemon did not start a session bus")
            self.bus.stop()
            self.server.stop()
            return 1
        self.work = tempfile.mkdtemp(prefix=f"{self.name}-{os.getpid()}-")
        self.desktop = Desktop(self.server.display)
        # The application gets a home of its own inside the temporary folder: the file chooser
        # keeps its recent files and settings there instead of in the developer's. Its settings
        # come from a key file (a bare X server has no session bus for dconf) that opens the
        # chooser in the current folder rather than in the list of recent files, where a typed
        # folder cannot be accepted.
        self.home = os.path.join(self.work, "home")
        os.makedirs(os.path.join(self.home, "glib-2.0", "settings"))
        with open(os.path.join(self.home, "glib-2.0", "settings", "keyfile"), "w") as f:
            f.write("[org/gtk/settings/file-chooser]\nstartup-mode='cwd'\n")
        return None

    def app_env(self, **extra):
        """The application's environment: this machine's display, bus and home, WebKit
        automation switched on for this run only, and `extra`."""
        return dict(self.desktop.env, PICTARO_TEST_AUTOMATION="1", GSETTINGS_BACKEND="keyfile",
                    XDG_CONFIG_HOME=self.home, XDG_DATA_HOME=self.home,
                    XDG_CACHE_HOME=os.path.join(self.home, "cache"),
                    DBUS_SESSION_BUS_ADDRESS=self.bus.address, NO_AT_BRIDGE="1",
                    # Xvfb has no GPU device: WebKit's DMA-BUF renderer then falls back to a path
                    # that shows each frame one update late, so screenshots would lag behind the
                    # page.
                    WEBKIT_DISABLE_DMABUF_RENDERER="1", **extra)

    def stop(self, keep):
        self.bus.stop()
        self.server.stop()
        if not keep:
            shutil.rmtree(self.work, ignore_errors=True)


def report_failure(failure, desktop, screenshot, log_path):
    """Says what failed, with the windows on the screen, a picture of it and the end of the
    application's output."""
    print(f"FAIL: {failure}")
    try:
        print(f"windows on the screen: {desktop.shown_titles()}")
        desktop.run("import", "-window", "root", screenshot)
    except Exception:  # the failure itself matters more than its picture
        pass
    with open(log_path) as f:
        print("application output:\n" + f.read()[-4000:])


class Drag:
    """A drag with the first button, pressed at (x, y). The pointer moves in steps, as a hand
    does: the page and XDND both react to motion events."""

    def __init__(self, desktop, x, y):
        self.desktop = desktop
        self.at = (x, y)
        desktop.run("xdotool", "mousemove", str(x), str(y))
        time.sleep(0.2)
        desktop.run("xdotool", "mousedown", "1")

    def move(self, x, y, steps=5):
        x0, y0 = self.at
        self.at = (x, y)
        for i in range(1, steps + 1):
            self.desktop.run("xdotool", "mousemove", str(x0 + (x - x0) * i // steps),
                             str(y0 + (y - y0) * i // steps))
            time.sleep(0.05)

    def drop(self):
        time.sleep(0.3)
        self.desktop.run("xdotool", "mouseup", "1")
