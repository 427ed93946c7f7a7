#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Drives the program's web page in headless Chromium through chromedriver's
WebDriver protocol, with nothing but the standard library: log in, turn by the
entry, STOP, turn by a preset's button, turn by pressing the dial, a second
page that sees the first one's commands, Escape. At the end it prints
"change presets" and waits for both pages to show the preset that the caller
then adds in the program's window ("Beacon <b>&", 270). Screenshots at phone
and desktop width go to the folder given. Exits 0 when every step held, 1
with the reason otherwise.

    web_browser.py URL PASSWORD SHOT_FOLDER

With "rebinding" first it plays a site whose DNS name was pointed at this
computer (DNS rebinding): the browser takes attacker.example for 127.0.0.1,
opens the page by that name on the program's PORT, and from it tries a move
and the live updates; both must be refused and the page must tell the person
to open it by the program's own address, where the page then works.

    web_browser.py rebinding PORT SHOT_FOLDER

With "looks" first it checks what a person sees, on a program with a third
slot that turns the others' elevation: a wrong password and a try inside
the wait that follows each say why on the form, the wait counted down, by
the form's script and by a post of the form without it; the elevation slot's
quarter dial without presets, the elevation beside the others' azimuth,
a preset's long path named in the answer; STOP in view at phone width after
scrolling to the end; and screenshots at desktop and phone width at device
scale factors 1, 1.25 and 1.5.

    web_browser.py looks URL PASSWORD SHOT_FOLDER
"""
import base64
import json
import math
import os
import socket
import subprocess
import sys
import time
import urllib.request

W3C_ELEMENT = "element-6066-11e4-a52e-4f735466cecf"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Browser:
    def __init__(self, driver_port, width, height, extra_args=()):
        self.base = "http://127.0.0.1:%d" % driver_port
        caps = {"capabilities": {"alwaysMatch": {"browserName": "chrome", "goog:chromeOptions": {
            "binary": "/usr/bin/chromium",
            "args": ["--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                     "--window-size=%d,%d" % (width, height),
                     "--user-data-dir=" + os.environ["ZRK_PROFILE"] + str(width)] + list(extra_args)}}}}
        self.session = self.call("POST", "/session", caps)["sessionId"]

    def call(self, method, path, body=None):
        data = json.dumps(body).encode() if body is not None else (b"{}" if method == "POST" else None)
        request = urllib.request.Request(self.base + path, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(request, timeout=60) as r:
            return json.loads(r.read())["value"]

    def s(self, method, path, body=None):
        return self.call(method, "/session/%s%s" % (self.session, path), body)

    def go(self, url):
        self.s("POST", "/url", {"url": url})

    def find(self, css):
        found = self.s("POST", "/element", {"using": "css selector", "value": css})
        if W3C_ELEMENT not in found:
            raise AssertionError("no element " + css + ": " + str(found))
        return found[W3C_ELEMENT]

    def type(self, css, text):
        self.s("POST", "/element/%s/value" % self.find(css), {"text": text})

    def click(self, css):
        self.s("POST", "/element/%s/click" % self.find(css))

    def js(self, script, *args):
        return self.s("POST", "/execute/sync", {"script": script, "args": list(args)})

    def js_async(self, script, *args):
        """A script that ends by calling its last argument with its result."""
        return self.s("POST", "/execute/async", {"script": script, "args": list(args)})

    def wait(self, script, what, timeout=20):
        end = time.time() + timeout
        while time.time() < end:
            try:
                if self.js(script):
                    return
            except Exception:  # the page is being replaced
                pass
            time.sleep(0.1)
        raise AssertionError("timed out waiting for " + what + "; page says: " +
                             str(self.js("return document.body ? document.body.innerText : ''")))

    def press_dial(self, slot, x_frac, y_frac):
        """A pointer press on the dial of `slot` at a fraction of its size."""
        rect = self.js("const b = document.querySelectorAll('canvas')[arguments[0]].getBoundingClientRect();"
                       "return [b.left, b.top, b.width, b.height];", slot - 1)
        x, y = int(rect[0] + rect[2] * x_frac), int(rect[1] + rect[3] * y_frac)
        self.s("POST", "/actions", {"actions": [{"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
                                                 "actions": [{"type": "pointerMove", "x": x, "y": y},
                                                             {"type": "pointerDown", "button": 0},
                                                             {"type": "pointerUp", "button": 0}]}]})

    def key(self, key):
        self.s("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard",
                                                 "actions": [{"type": "keyDown", "value": key},
                                                             {"type": "keyUp", "value": key}]}]})

    def cdp(self, command, params):
        return self.s("POST", "/goog/cdp/execute", {"cmd": command, "params": params})

    def emulate(self, width, height, scale):
        """The viewport of a phone or a desktop at a device scale factor."""
        self.cdp("Emulation.setDeviceMetricsOverride", {"width": width, "height": height,
                                                        "deviceScaleFactor": scale, "mobile": width < 600})

    def shot(self, path):
        with open(path, "wb") as f:
            f.write(base64.b64decode(self.s("GET", "/screenshot")))

    def close(self):
        try:
            self.call("DELETE", "/session/" + self.session)
        except Exception:
            pass


def state_of(slot):
    return "return document.querySelectorAll('.rotor .state')[%d].textContent" % (slot - 1)


def presets_of(browser, slot):
    return browser.js("return [...document.querySelectorAll('.rotor')[%d].querySelectorAll('.presets button')]"
                      ".map(b => b.textContent)" % (slot - 1))


def heading_of(browser, slot):
    return browser.js("return document.querySelectorAll('.rotor')[%d].dataset.heading" % (slot - 1))


def turns_to_the_answered_bearing(browser, label, what, shot):
    """After a go-to on slot 1: the answer under its controls names the
    bearing after `label` (a regular expression), the slot turns there and
    moves, and STOP ends the turn."""
    browser.wait("return /^%s: \\d+°$/.test(document.querySelector('.rotor .problem').textContent)" % label,
                 "the bearing of " + what)
    bearing = browser.js("return document.querySelector('.rotor .problem').textContent").split(": ")[1][:-1]
    browser.wait(state_of(1) + ".startsWith('Turning to %s°')" % bearing, "the turn to " + what)
    start = heading_of(browser, 1)
    browser.wait("return document.querySelector('.rotor').dataset.heading != '%s'" % start,
                 "the rotor moving to " + what)
    browser.shot(shot)
    browser.click("#stop")
    browser.wait(state_of(1) + " === 'At rest'", "the stop on the way to " + what)


def start_driver():
    """chromedriver on a free port, once it answers; the process and its port."""
    port = free_port()
    driver = subprocess.Popen(["chromedriver", "--port=%d" % port], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    for _ in range(100):
        try:
            urllib.request.urlopen("http://127.0.0.1:%d/status" % port, timeout=1)
            break
        except Exception:
            time.sleep(0.1)
    return driver, port


def run_scenario(scenario, *args):
    """Runs scenario(open_browser, *args) beside chromedriver; open_browser(width,
    height, extra_args) opens a browser that closes with the run. 0 when the
    scenario passes, else 1 with the failed check printed."""
    driver, port = start_driver()
    browsers = []

    def open_browser(width, height, extra_args=()):
        browser = Browser(port, width, height, extra_args)
        browsers.append(browser)
        return browser

    try:
        scenario(open_browser, *args)
        print("ok")
        return 0
    except AssertionError as e:
        print(e)
        return 1
    finally:
        for browser in browsers:
            browser.close()
        driver.terminate()
        driver.wait(10)


# From a page: a move of rotor 1 by the API, and the live updates' WebSocket;
# the move's status and body, and how many messages the socket heard.
TRY_MOVE = """const done = arguments[arguments.length - 1];
fetch('/api/rotors/1/move', {method: 'POST', headers: {'Content-Type': 'application/json'},
                             body: '{"azimuth": 250}'})
  .then(r => r.text().then(t => done([r.status, t])), e => done([0, String(e)]));"""
TRY_LIVE = """const callback = arguments[arguments.length - 1];
let heard = 0, told = false;
const done = () => { if (!told) { told = true; callback(heard); } };
const ws = new WebSocket('ws://' + location.host + '/live');
ws.onmessage = () => { heard++; };
ws.onclose = done;
setTimeout(() => { ws.close(); done(); }, 5000);"""


def rebinding(open_browser, program_port, shots):
    attacker = "http://attacker.example:%d/" % program_port
    own = "http://127.0.0.1:%d/" % program_port
    browser = open_browser(1280, 800, ["--host-resolver-rules=MAP attacker.example 127.0.0.1"])
    browser.go(attacker)
    browser.wait("return document.body.innerText.includes(\"Open the page by the program's own address\")",
                 "the page that names the program's own address")
    if own not in browser.js("return document.body.innerText"):
        raise AssertionError("the page does not name " + own)
    browser.shot(os.path.join(shots, "rebinding-desktop.png"))
    status, body = browser.js_async(TRY_MOVE)
    if status != 421 or "wrong_host" not in body:
        raise AssertionError("the move from attacker.example was answered %d %s" % (status, body))
    heard = browser.js_async(TRY_LIVE)
    if heard != 0:
        raise AssertionError("the live updates told attacker.example %d messages" % heard)
    # By the program's own address the page works, without a login.
    browser.go(own)
    browser.wait("return document.querySelectorAll('canvas').length === 2", "two dials")
    browser.wait("return document.getElementById('status').textContent === 'live'", "live updates")


LOGIN_MESSAGE = "return document.getElementById('message').textContent"
# The seconds the login form's message says to wait, null when it names none.
WAIT_SECONDS = ("const m = /Try again in (\\d+) s\\./.exec(document.getElementById('message').textContent);"
                "return m ? Number(m[1]) : null;")


def no_json_on(browser, what):
    text = browser.js("return document.body.innerText")
    if '"error"' in text or text.lstrip().startswith("{"):
        raise AssertionError(what + " shows JSON: " + text)


def counts_down(browser, what):
    """The wait on the login form goes down by itself."""
    first = browser.js(WAIT_SECONDS)
    if first is None:
        raise AssertionError(what + " names no wait: " + browser.js(LOGIN_MESSAGE))
    if first > 1:
        browser.wait("const s = (%s)(); return s !== null && s < %d" % ("() => {" + WAIT_SECONDS + "}", first),
                     "the wait of " + what + " counted down")
    browser.wait(LOGIN_MESSAGE + ".endsWith('Try again now.')", "the end of the wait of " + what)


def wrong_login(browser):
    """A wrong password sent by the form's script; the message it got."""
    browser.js("document.getElementById('message').replaceChildren();"
               "document.getElementById('password').value = 'wrong horse';")
    browser.click("button[type=submit]")
    browser.wait(LOGIN_MESSAGE + " !== ''", "an answer to a wrong password")
    return browser.js(LOGIN_MESSAGE)


def looks(open_browser, url, password, shots):
    desktop = open_browser(1280, 800)
    desktop.go(url)
    desktop.wait("return location.pathname === '/login'", "the login form")
    said = wrong_login(desktop)
    if not said.startswith("Wrong password. Try again in "):
        raise AssertionError("a wrong password is told as: " + said)
    no_json_on(desktop, "a wrong password")
    desktop.shot(os.path.join(shots, "login-wrong-desktop.png"))
    # Tries until one falls inside a wait of two seconds or more (the wait
    # doubles with each wrong password, a try inside it does not count):
    # the form says why and counts it down.
    for _ in range(8):
        said = wrong_login(desktop)
        if not said.startswith("Too many wrong passwords from this address."):
            continue
        if desktop.js(WAIT_SECONDS) >= 2:
            break
        desktop.wait(LOGIN_MESSAGE + ".endsWith('Try again now.')", "the end of a short wait")
    else:
        raise AssertionError("no try fell inside a wait; the last was told: " + said)
    no_json_on(desktop, "a try inside the wait")
    desktop.shot(os.path.join(shots, "login-wait-desktop.png"))
    # Without the script (the form posted by the browser itself), inside
    # the same wait: the program answers with the form, saying the same.
    desktop.js("document.getElementById('password').value = 'wrong horse';"
               "HTMLFormElement.prototype.submit.call(document.getElementById('login'));")
    desktop.wait("return document.readyState === 'complete' && document.getElementById('message') !== null &&"
                 " document.getElementById('message').textContent.startsWith('Too many wrong passwords')",
                 "the form posted without script, answered with the wait")
    no_json_on(desktop, "the form posted without script")
    counts_down(desktop, "the form posted without script")
    desktop.type("#password", password)
    desktop.click("button[type=submit]")
    desktop.wait("return document.querySelectorAll('canvas').length === 3", "three dials")
    desktop.wait("return document.getElementById('status').textContent === 'live'", "live updates")

    # The elevation slot: a quarter dial and no presets; the azimuth slots,
    # whose elevation it turns (NetworkElevationRotor names it for every
    # other slot), show its elevation beside their azimuth.
    dials = desktop.js("return [...document.querySelectorAll('canvas')].map(c => c.dataset.dial)")
    if dials != ["azimuth", "azimuth", "elevation"]:
        raise AssertionError("the dials are " + str(dials))
    for slot, wanted in ((1, ["Vienna"]), (2, ["Vienna"]), (3, [])):
        if presets_of(desktop, slot) != wanted:
            raise AssertionError("slot %d's presets: %s" % (slot, presets_of(desktop, slot)))
    elevations = desktop.js("return [...document.querySelectorAll('.rotor')].map(r => r.dataset.elevation)")
    if elevations != [heading_of(desktop, 3), heading_of(desktop, 3), None]:
        raise AssertionError("the elevations beside the azimuths: %s, slot 3 at %s"
                             % (elevations, heading_of(desktop, 3)))
    # Pressing the quarter dial turns to the elevation pressed.
    up = 20 if int(heading_of(desktop, 3)) > 45 else 70
    a = math.radians(up)
    desktop.press_dial(3, (40 + 150 * math.cos(a)) / 300, (262 - 150 * math.sin(a)) / 300)
    desktop.wait(state_of(3) + ".startsWith('Turning to ')", "the elevation slot turning")
    turned = int(desktop.js(state_of(3)).split(" ")[2][:-1])
    if abs(turned - up) > 2:
        raise AssertionError("pressing the quarter dial at %d° turned to %d°" % (up, turned))
    desktop.wait("return document.querySelector('.rotor').dataset.elevation !== '%s'" % elevations[0],
                 "the elevation beside the azimuth following the elevation slot")
    desktop.shot(os.path.join(shots, "elevation-desktop.png"))
    desktop.click("#stop")
    desktop.wait(state_of(3) + " === 'At rest'", "the stop of the elevation slot")
    # A preset's long path is named in its answer.
    desktop.js("goTo(cards[1], 'QF56OD LP', 'Far east')")
    desktop.wait("return /^Far east \\(QF56OD long path\\): \\d+°$/.test("
                 "document.querySelector('.rotor .problem').textContent)", "the long path named")
    desktop.click("#stop")
    desktop.wait(state_of(1) + " === 'At rest'", "the stop of the long path")

    # At phone width STOP stays in view at the end of the page.
    phone = open_browser(500, 900)
    phone.emulate(390, 844, 1)
    phone.go(url)
    phone.wait("return location.pathname === '/login'", "the phone's login form")
    if not wrong_login(phone).startswith("Wrong password. Try again in "):
        raise AssertionError("the phone is told: " + phone.js(LOGIN_MESSAGE))
    phone.shot(os.path.join(shots, "login-wrong-phone.png"))
    counts_down(phone, "a wrong password on the phone")
    phone.js("document.getElementById('password').value = ''")
    phone.type("#password", password)
    phone.click("button[type=submit]")
    phone.wait("return document.querySelectorAll('canvas').length === 3", "the phone's dials")
    phone.js("window.scrollTo(0, document.body.scrollHeight)")
    phone.wait("return window.scrollY > 0", "the phone's page scrolled")
    seen = phone.js("const b = document.getElementById('stop').getBoundingClientRect();"
                    "const at = document.elementFromPoint(b.left + b.width / 2, b.top + b.height / 2);"
                    "return [b.top >= 0 && b.bottom <= innerHeight && b.right <= innerWidth,"
                    " at === document.getElementById('stop'), innerWidth];")
    if seen[:2] != [True, True] or seen[2] != 390:
        raise AssertionError("STOP at phone width after scrolling: in view, uncovered, width: %s" % seen)
    phone.click("#stop")

    # What a person sees, at three densities.
    for scale in (1, 1.25, 1.5):
        for b, name, width, height in ((desktop, "desktop", 1280, 800), (phone, "phone", 390, 844)):
            b.emulate(width, height, scale)
            # An emulated density tells the page nothing by itself (a real
            # change of zoom or of screen sends "resize").
            b.js("window.dispatchEvent(new Event('resize'))")
            drawn = ("return [...document.querySelectorAll('canvas')].every(c => c.width === "
                     "Math.round(c.clientWidth * devicePixelRatio))")
            try:
                b.wait(drawn, "the dials drawn at %g" % scale, timeout=5)
            except AssertionError:
                raise AssertionError("the dials at %g on the %s: %s" % (scale, name, b.js(
                    "return [devicePixelRatio, innerWidth, ...[...document.querySelectorAll('canvas')]"
                    ".map(c => [c.width, c.clientWidth, c.getBoundingClientRect().width])]")))
            b.shot(os.path.join(shots, "%s-%gx.png" % (name, scale)))
        phone.js("window.scrollTo(0, document.body.scrollHeight)")
        phone.shot(os.path.join(shots, "phone-end-%gx.png" % scale))
        phone.js("window.scrollTo(0, 0)")


def turns_and_stops(open_browser, url, password, shots):
    desktop = open_browser(1280, 800)
    desktop.go(url)
    desktop.wait("return location.pathname === '/login'", "the login form")
    desktop.shot(os.path.join(shots, "login-desktop.png"))
    desktop.type("#password", password)
    desktop.click("button[type=submit]")
    desktop.wait("return document.querySelectorAll('canvas').length === 2", "two dials")
    desktop.wait("return document.getElementById('status').textContent === 'live'", "live updates")

    # By the entry, then STOP on the way.
    desktop.type(".rotor input", "250")
    desktop.click(".rotor form button")
    desktop.wait(state_of(1) + ".startsWith('Turning to 250')", "the turn to 250")
    start = heading_of(desktop, 1)
    desktop.wait("return document.querySelector('.rotor').dataset.heading != '%s'" % start, "the rotor moving")
    desktop.shot(os.path.join(shots, "turning-desktop.png"))
    desktop.click("#stop")
    desktop.wait(state_of(1) + " === 'At rest'", "the stop")

    # A locator, as in the window's go-to entry: the page names the bearing
    # and the slot turns there on the card.
    desktop.js("document.querySelector('.rotor input').value = ''")
    desktop.type(".rotor input", "JN35AA")
    desktop.click(".rotor form button")
    turns_to_the_answered_bearing(desktop, "JN35AA", "the locator", os.path.join(shots, "locator-desktop.png"))
    # A text that is no azimuth, locator or call: the reason next to the entry.
    desktop.js("document.querySelector('.rotor input').value = ''")
    desktop.type(".rotor input", "nowhere")
    desktop.click(".rotor form button")
    desktop.wait("return document.querySelector('.rotor .problem.bad') !== null && "
                 "document.querySelector('.rotor .problem').textContent.includes('locator')",
                 "the reason next to the entry")
    desktop.shot(os.path.join(shots, "bad-entry-desktop.png"))

    # The preset of the settings file, a locator, on every slot's card: its
    # button turns the slot to the locator's bearing through the go-to.
    for slot in (1, 2):
        if presets_of(desktop, slot) != ["Vienna"]:
            raise AssertionError("slot %d's presets: %s" % (slot, presets_of(desktop, slot)))
    desktop.click(".rotor .presets button")
    turns_to_the_answered_bearing(desktop, "Vienna \\(JN88EF\\)", "the preset",
                                  os.path.join(shots, "preset-desktop.png"))

    # A second page, of the same login, sees the first one's command.
    phone = open_browser(390, 844)
    phone.go(url)
    phone.wait("return location.pathname === '/login'", "the phone's login form")
    phone.type("#password", password)
    phone.click("button[type=submit]")
    phone.wait("return document.querySelectorAll('canvas').length === 2", "the phone's dials")
    phone.wait("return document.getElementById('status').textContent === 'live'", "the phone's live updates")

    # Pressing the dial's west edge turns to about 270.
    desktop.press_dial(1, 0.1, 0.5)
    desktop.wait(state_of(1) + ".startsWith('Turning to 27')", "the turn by the dial")
    phone.wait(state_of(1) + ".startsWith('Turning to 27')", "the phone seeing the turn")
    start = heading_of(phone, 1)
    phone.wait("return document.querySelector('.rotor').dataset.heading != '%s'" % start, "the phone seeing it move")
    phone.shot(os.path.join(shots, "turning-phone.png"))
    # Escape on the phone stops what the desktop ordered.
    phone.key("\ue00c")
    desktop.wait(state_of(1) + " === 'At rest'", "the stop by Escape")
    phone.shot(os.path.join(shots, "rest-phone.png"))
    desktop.shot(os.path.join(shots, "rest-desktop.png"))

    # The operator adds a preset in the program's window: both open pages
    # show it without a reload, its name as text.
    print("change presets", flush=True)
    for b in (desktop, phone):
        b.wait("return [...document.querySelectorAll('.rotor')].every(r => [...r.querySelectorAll('.presets button')]"
               ".map(b => b.textContent).join('|') === 'Vienna|Beacon <b>&')", "the new preset", timeout=60)
    if desktop.js("return document.querySelectorAll('.presets b').length") != 0:
        raise AssertionError("a preset's name was taken for markup")
    phone.shot(os.path.join(shots, "presets-phone.png"))
    desktop.shot(os.path.join(shots, "presets-desktop.png"))


def main():
    if sys.argv[1] == "looks":
        shots = sys.argv[4]
        os.makedirs(shots, exist_ok=True)
        os.environ.setdefault("ZRK_PROFILE", os.path.join(shots, "profile-looks-"))
        return run_scenario(looks, sys.argv[2], sys.argv[3], shots)
    if sys.argv[1] == "rebinding":
        shots = sys.argv[3]
        os.makedirs(shots, exist_ok=True)
        os.environ.setdefault("ZRK_PROFILE", os.path.join(shots, "profile-rebinding-"))
        return run_scenario(rebinding, int(sys.argv[2]), shots)
    url, password, shots = sys.argv[1], sys.argv[2], sys.argv[3]
    os.makedirs(shots, exist_ok=True)
    os.environ.setdefault("ZRK_PROFILE", os.path.join(shots, "profile-"))
    return run_scenario(turns_and_stops, url, password, shots)


if __name__ == "__main__":
    sys.exit(main())
