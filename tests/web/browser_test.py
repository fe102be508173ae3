#!/usr/bin/python3
"""The web view's page in a real headless Chromium, against the harness.

    browser_test.py HARNESS SCREENSHOT.png

With writes allowed: the page loads, live values change between two looks,
the trend has points, a write typed into the page reaches the harness's write
handler and the written value comes back in the table. Read only, opened by a
token link: the page has no write fields and the server refuses a write.
Exits 77 (skipped) when Chromium or its driver is not installed.
"""
import os
import queue
import shutil
import subprocess
import sys
import tempfile
import threading
import time

SKIP = 77
CHROMIUM = shutil.which("chromium") or "/usr/bin/chromium"
DRIVER = shutil.which("chromedriver") or "/usr/bin/chromedriver"

if not (os.access(CHROMIUM, os.X_OK) and os.access(DRIVER, os.X_OK)):
    print("chromium or chromedriver not installed: skipped")
    sys.exit(SKIP)

from selenium import webdriver  # noqa: E402
from selenium.webdriver.chrome.service import Service  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402

TIMEOUT_S = 20


class Harness:
    """The harness process; its stdout lines are collected on a thread."""

    def __init__(self, path, *args):
        self.proc = subprocess.Popen([path, *args], stdout=subprocess.PIPE, text=True)
        self.lines = queue.Queue()
        threading.Thread(target=self._pump, daemon=True).start()
        self.url = self.expect("URL ").split(" ", 1)[1]

    def _pump(self):
        for line in self.proc.stdout:
            self.lines.put(line.rstrip("\n"))

    def expect(self, prefix):
        deadline = time.monotonic() + TIMEOUT_S
        while time.monotonic() < deadline:
            try:
                line = self.lines.get(timeout=0.2)
            except queue.Empty:
                continue
            if line.startswith(prefix):
                return line
        raise AssertionError("harness never printed " + repr(prefix))

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)


def browser(profile):
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for arg in ("--headless=new", "--disable-gpu", "--disable-background-networking",
                "--disable-component-update", "--disable-sync", "--no-first-run",
                "--window-size=1280,800", "--user-data-dir=" + profile):
        options.add_argument(arg)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    return webdriver.Chrome(service=Service(DRIVER), options=options)


def wait(driver, what, predicate):
    try:
        return WebDriverWait(driver, TIMEOUT_S, poll_frequency=0.1).until(lambda d: predicate(d))
    except Exception as e:
        raise AssertionError("timed out waiting for " + what) from e


def cell(driver, name, column):
    return driver.find_element(By.CSS_SELECTOR, 'tr[data-name="%s"] td.%s' % (name, column)).text


def console_errors(driver):
    """Severe console entries, less the refusal the test itself provoked."""
    return [e for e in driver.get_log("browser") if e.get("level") == "SEVERE" and
            not (e.get("source") == "network" and "/api/write" in e.get("message", "") and "400" in e["message"])]


def check_writable_page(driver, harness, screenshot):
    driver.get(harness.url)
    wait(driver, "the live link", lambda d: d.find_element(By.ID, "link").text == "live")
    wait(driver, "a counter value", lambda d: cell(d, "counter", "value") not in ("", "—"))
    first = int(cell(driver, "counter", "value"))
    time.sleep(0.5)
    second = wait(driver, "the counter to move", lambda d: int(cell(d, "counter", "value")) != first and
                  int(cell(d, "counter", "value")))
    assert second > first, (first, second)
    # Quality and station state come through from the snapshot.
    assert cell(driver, "counter", "quality") == "good"
    wait(driver, "station rows", lambda d: len(d.find_elements(By.CSS_SELECTOR, "#stations tbody tr")) == 2)
    wait(driver, "frames", lambda d: len(d.find_elements(By.CSS_SELECTOR, "#trace tbody tr")) > 4)

    # The trend: uPlot's canvas with points of the first numeric variable.
    wait(driver, "trend points", lambda d: int(d.find_element(By.ID, "trend").get_attribute("data-points")) >= 5)
    assert driver.find_elements(By.CSS_SELECTOR, "#trend canvas"), "no chart drawn"
    # Overlaying a second variable adds its points to the chart.
    before = int(driver.find_element(By.ID, "trend").get_attribute("data-points"))
    driver.find_element(By.CSS_SELECTOR, 'tr[data-name="wave"] input.trend-pick').click()
    wait(driver, "overlaid points", lambda d: int(d.find_element(By.ID, "trend").get_attribute("data-points")) > before + 3)
    assert len(driver.find_elements(By.CSS_SELECTOR, "#trend .u-legend .u-series")) == 3  # time + two variables

    # A write from the page.
    field = driver.find_element(By.CSS_SELECTOR, 'tr[data-name="setpoint"] input.write-value')
    field.send_keys("42")
    driver.find_element(By.CSS_SELECTOR, 'tr[data-name="setpoint"] button.write-go').click()
    assert harness.expect("WRITE ") == "WRITE setpoint 42"
    result = 'tr[data-name="setpoint"] .write-result'
    wait(driver, "the write to end", lambda d: d.find_element(By.CSS_SELECTOR, result).text == "ok")
    wait(driver, "the written value", lambda d: cell(d, "setpoint", "value") == "42")
    # A refused write shows the tool's reason, and a given-up one says so.
    field.clear()
    field.send_keys("abc")
    driver.find_element(By.CSS_SELECTOR, 'tr[data-name="setpoint"] button.write-go').click()
    wait(driver, "the refusal", lambda d: "not an int16" in d.find_element(By.CSS_SELECTOR, result).text)
    far = 'tr[data-name="far_away"] '
    driver.find_element(By.CSS_SELECTOR, far + "input.write-value").send_keys("3")
    driver.find_element(By.CSS_SELECTOR, far + "button.write-go").click()
    wait(driver, "the give-up", lambda d: d.find_element(By.CSS_SELECTOR, far + ".write-result").text ==
         "given up: station 2: no reply")
    # Discrete inputs take no writes: no field for them.
    assert not driver.find_elements(By.CSS_SELECTOR, 'tr[data-name="inputs"] input.write-value')

    # Station 2 goes offline every other 2 s: its variable is dimmed as stale
    # and its state shows, with when it went.
    wait(driver, "the stale row", lambda d: d.find_element(By.CSS_SELECTOR, 'tr[data-name="far_away"]')
         .get_attribute("class") == "stale")
    # (Read in one script: the station rows are redrawn with each snapshot.)
    wait(driver, "the offline station", lambda d: d.execute_script(
        "const c = document.querySelector('#stations tr[data-station=\"2\"] td.state-offline');"
        "return c !== null && c.textContent.startsWith('offline since ');"))

    # The whole page for the picture, then a phone's width: the page itself
    # must not scroll sideways (wide tables scroll inside their panels).
    height = driver.execute_script("return document.documentElement.scrollHeight")
    driver.set_window_size(1280, height + 140)
    time.sleep(0.3)
    driver.save_screenshot(screenshot)
    driver.set_window_size(390, 844)
    wait(driver, "the narrow layout", lambda d: d.execute_script(
        "return document.documentElement.scrollWidth <= window.innerWidth + 1"))
    driver.set_window_size(1280, 800)
    errors = console_errors(driver)
    assert not errors, errors


def check_read_only_page(driver, harness):
    # Opened by its token link: the cookie it sets carries the page's requests.
    driver.get(harness.url)
    wait(driver, "the live link", lambda d: d.find_element(By.ID, "link").text == "live")
    assert "token=" not in driver.current_url, driver.current_url
    wait(driver, "a counter value", lambda d: cell(d, "counter", "value") not in ("", "—"))
    assert driver.find_element(By.ID, "mode").text == "read only"
    assert not driver.find_elements(By.CSS_SELECTOR, "input.write-value")
    assert not driver.find_elements(By.CSS_SELECTOR, "button.write-go")
    status = driver.execute_async_script("""
        const done = arguments[arguments.length - 1];
        fetch('/api/write', {method: 'POST', headers: {'Content-Type': 'application/json'},
                             body: JSON.stringify({name: 'setpoint', value: 1})})
            .then((r) => done(r.status), (e) => done(String(e)));
    """)
    assert status == 403, status


def main():
    harness_path, screenshot = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as profile:
        driver = browser(profile)
        try:
            writable = Harness(harness_path, "--allow-writes")
            try:
                check_writable_page(driver, writable, screenshot)
            finally:
                writable.stop()
            read_only = Harness(harness_path, "--token", "browser-test-token")
            try:
                check_read_only_page(driver, read_only)
            finally:
                read_only.stop()
        finally:
            driver.quit()
    print("screenshot:", screenshot)
    return 0


if __name__ == "__main__":
    sys.exit(main())
