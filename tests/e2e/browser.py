"""Headless Chromium (Debian's chromium) driven over its DevTools protocol: a page opened, keys
typed into it, scripts run in it, screenshots taken.

    with Browser() as browser:
        browser.open("http://127.0.0.1:4200/", width=800, height=600)
        browser.key("n")
        text = browser.evaluate("document.title")
"""

import base64
import itertools
import json
import shutil
import subprocess
import tempfile
import urllib.request
from pathlib import Path

import websocket  # Debian's python3-websocket

from harness import wait_until

# What DevTools' Input.dispatchKeyEvent needs for the keys the game takes that are no character.
SPECIAL_KEYS = {
    "Escape": ("Escape", 27), "Enter": ("Enter", 13), "ArrowUp": ("ArrowUp", 38), "ArrowDown": ("ArrowDown", 40),
    "ArrowLeft": ("ArrowLeft", 37), "ArrowRight": ("ArrowRight", 39), "F1": ("F1", 112), "Home": ("Home", 36),
    "End": ("End", 35), "PageUp": ("PageUp", 33), "PageDown": ("PageDown", 34),
}


def chromium():
    return shutil.which("chromium")


class Browser:
    def __init__(self):
        self.profile = Path(tempfile.mkdtemp(prefix="velkaran-chromium-"))
        # No sandbox: it needs user namespaces or a setuid helper, which a container or CI's
        # root may not give; the page is our own, on loopback.
        self.process = subprocess.Popen(
            [chromium(), "--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
             "--disable-background-networking", "--disable-extensions", "--remote-debugging-address=127.0.0.1",
             "--remote-debugging-port=0", f"--user-data-dir={self.profile}", "about:blank"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        port_file = self.profile / "DevToolsActivePort"
        wait_until(lambda: port_file.exists() and port_file.read_text().count("\n") >= 1, 60,
                   "chromium's DevTools port")
        port = int(port_file.read_text().split()[0])
        with urllib.request.urlopen(f"http://127.0.0.1:{port}/json/list", timeout=10) as answer:
            pages = [target for target in json.load(answer) if target["type"] == "page"]
        self.socket = websocket.create_connection(pages[0]["webSocketDebuggerUrl"], timeout=60, suppress_origin=True)
        self.ids = itertools.count(1)

    def call(self, method, **params):
        number = next(self.ids)
        self.socket.send(json.dumps({"id": number, "method": method, "params": params}))
        while True:
            message = json.loads(self.socket.recv())
            if message.get("method") == "Page.javascriptDialogOpening":
                # A page leaving a live session asks whether to (shellinabox's "leave this page?"):
                # the answer is yes, or the navigation waits for it for ever.
                self.socket.send(json.dumps({"id": next(self.ids), "method": "Page.handleJavaScriptDialog",
                                             "params": {"accept": True}}))
                continue
            if message.get("id") == number:
                if "error" in message:
                    raise RuntimeError(f"{method}: {message['error']}")
                return message.get("result", {})

    def open(self, url, width, height):
        self.call("Emulation.setDeviceMetricsOverride", width=width, height=height, deviceScaleFactor=1, mobile=False)
        self.call("Page.enable")
        self.call("Page.navigate", url=url)

    def resize(self, width, height):
        self.call("Emulation.setDeviceMetricsOverride", width=width, height=height, deviceScaleFactor=1, mobile=False)

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", expression=expression, returnByValue=True)
        if "exceptionDetails" in result:
            raise RuntimeError(f"{expression[:60]}...: {result['exceptionDetails']}")
        return result["result"].get("value")

    def key(self, name):
        """One key pressed and released: a character, or a name of SPECIAL_KEYS."""
        if name in SPECIAL_KEYS:
            key, code = SPECIAL_KEYS[name]
            press = dict(key=key, code=key, windowsVirtualKeyCode=code, nativeVirtualKeyCode=code)
            self.call("Input.dispatchKeyEvent", type="rawKeyDown", **press)
            self.call("Input.dispatchKeyEvent", type="keyUp", **press)
        else:
            code = ord(name.upper()) if name.isalnum() else 0
            self.call("Input.dispatchKeyEvent", type="keyDown", key=name, text=name, unmodifiedText=name,
                      windowsVirtualKeyCode=code)
            self.call("Input.dispatchKeyEvent", type="keyUp", key=name, windowsVirtualKeyCode=code)

    def type_text(self, text):
        for character in text:
            self.key(character)

    def screenshot(self, path):
        data = self.call("Page.captureScreenshot", format="png")["data"]
        Path(path).write_bytes(base64.b64decode(data))

    def close(self):
        try:
            self.socket.close()
        except OSError:
            pass
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        shutil.rmtree(self.profile, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
