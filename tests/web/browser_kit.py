"""What the browser tests of the web view share: a headless Chromium through
Selenium, bounded waits, the table's cells, and a served process whose output
lines are collected on a thread.

Importing it exits 77 (skipped) when Chromium or its driver is not installed.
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


class Served:
    """A process serving the page. Its lines on the stream named (stdout or
    stderr) are collected; the address is the rest of the first line that
    starts with url_prefix."""

    def __init__(self, command, url_prefix, stream="stdout"):
        pipes = {stream: subprocess.PIPE}
        other = "stderr" if stream == "stdout" else "stdout"
        pipes[other] = subprocess.DEVNULL
        self.proc = subprocess.Popen(command, text=True, **pipes)
        self.lines = queue.Queue()
        threading.Thread(target=self._pump, args=(getattr(self.proc, stream),), daemon=True).start()
        self.url = self.expect(url_prefix)[len(url_prefix):].strip()

    def _pump(self, stream):
        for line in stream:
            self.lines.put(line.rstrip("\n"))

    def expect(self, prefix):
        deadline = time.monotonic() + TIMEOUT_S
        while time.monotonic() < deadline:
            try:
                line = self.lines.get(timeout=0.2)
            except queue.Empty:
                if self.proc.poll() is not None:
                    break
                continue
            if line.startswith(prefix):
                return line
        raise AssertionError("never printed " + repr(prefix))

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
    """Severe console entries, less the refusals a test itself provoked."""
    return [e for e in driver.get_log("browser") if e.get("level") == "SEVERE" and
            not (e.get("source") == "network" and "/api/write" in e.get("message", "") and "400" in e["message"])]


def trend_points(driver):
    return int(driver.find_element(By.ID, "trend").get_attribute("data-points") or 0)


def post_status(driver, path, body):
    """The status of a JSON POST sent from the page, as its script would."""
    return driver.execute_async_script("""
        const done = arguments[arguments.length - 1];
        fetch(arguments[0], {method: 'POST', headers: {'Content-Type': 'application/json'},
                             body: JSON.stringify(arguments[1])})
            .then((r) => done(r.status), (e) => done(String(e)));
    """, path, body)


def full_page_screenshot(driver, path):
    """The whole page at 1280 wide, then a phone's width, where the page
    itself must not scroll sideways (wide tables scroll in their panels)."""
    height = driver.execute_script("return document.documentElement.scrollHeight")
    driver.set_window_size(1280, height + 140)
    # Taken once the page has the new size and has drawn a frame at it.
    wait(driver, "the tall window", lambda d: d.execute_script(
        "return window.outerHeight === arguments[0]", height + 140))
    driver.execute_async_script(
        "const done = arguments[arguments.length - 1];"
        "requestAnimationFrame(() => requestAnimationFrame(() => done(true)));")
    driver.save_screenshot(path)
    driver.set_window_size(390, 844)
    wait(driver, "the narrow layout", lambda d: d.execute_script(
        "return document.documentElement.scrollWidth <= window.innerWidth + 1"))
    driver.set_window_size(1280, 800)


def check_read_only_page(driver, url):
    """Opened by its token link: the cookie it sets carries the page's
    requests; no write fields, and the server refuses a write."""
    driver.get(url)
    wait(driver, "the live link", lambda d: d.find_element(By.ID, "link").text == "live")
    assert "token=" not in driver.current_url, driver.current_url
    wait(driver, "a counter value", lambda d: cell(d, "counter", "value") not in ("", "—"))
    assert driver.find_element(By.ID, "mode").text == "read only"
    assert not driver.find_elements(By.CSS_SELECTOR, "input.write-value")
    assert not driver.find_elements(By.CSS_SELECTOR, "button.write-go")
    status = post_status(driver, "/api/write", {"name": "setpoint", "value": 1})
    assert status == 403, status


def run_checks(*steps):
    """Each step is (start, check): start() gives a Served, check(driver,
    served) looks at it; the server is stopped after each, the browser at the
    end."""
    with tempfile.TemporaryDirectory() as profile:
        driver = browser(profile)
        try:
            for start, check in steps:
                served = start()
                try:
                    check(driver, served)
                finally:
                    served.stop()
        finally:
            driver.quit()
