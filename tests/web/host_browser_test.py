#!/usr/bin/python3
"""The web view of the real orvex-host on its embedded simulated PLC, in a
headless Chromium.

    host_browser_test.py ORVEX_HOST SCREENSHOT.png

With --allow-writes: the page loads, live values change between two looks,
the trend has points, a set point typed into the page is written to the
simulated PLC and read back (by the scan and by a one-shot read), a bad value
shows the tool's reason. Read only, opened by a token link: no write fields,
and the server refuses a write with 403. Exits 77 (skipped) when Chromium or
its driver is not installed.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser_kit import (By, Served, cell, check_read_only_page, console_errors,  # noqa: E402
                         full_page_screenshot, run_checks, trend_points, wait)

URL_PREFIX = "web view: "


def tool(path, *args):
    # Paced, so the page sees scans go by as on a real line.
    return Served([path, "--plain", "--poll-delay", "50", *args], URL_PREFIX, stream="stderr")


def number(driver, name):
    text = cell(driver, name, "value")
    return None if text in ("", "—") else float(text)


def row(name):
    return 'tr[data-name="%s"] ' % name


def check_writable_page(driver, url, screenshot):
    driver.get(url)
    wait(driver, "the live link", lambda d: d.find_element(By.ID, "link").text == "live")
    wait(driver, "a counter value", lambda d: number(d, "counter") is not None)
    first = number(driver, "counter")
    wait(driver, "the counter to move", lambda d: number(d, "counter") != first)
    # A read retried on a busy machine shows the value stale for that moment,
    # rightly: the page is looked at until a good read is on show.
    wait(driver, "a good counter", lambda d: cell(d, "counter", "quality") == "good")
    wait(driver, "both stations", lambda d: len(d.find_elements(By.CSS_SELECTOR, "#stations tbody tr")) == 2)
    wait(driver, "frames", lambda d: len(d.find_elements(By.CSS_SELECTOR, "#trace tbody tr")) > 4)
    assert driver.find_elements(By.CSS_SELECTOR, "#plan table"), "no plan shown"

    wait(driver, "trend points", lambda d: trend_points(d) >= 5)
    assert driver.find_elements(By.CSS_SELECTOR, "#trend canvas"), "no chart drawn"
    before = trend_points(driver)
    driver.find_element(By.CSS_SELECTOR, row("wave") + "input.trend-pick").click()
    wait(driver, "overlaid points", lambda d: trend_points(d) > before + 3)

    # A set point written from the page lands in the simulated PLC: the scan
    # reads it back from there, and so does a one-shot read.
    field = driver.find_element(By.CSS_SELECTOR, row("setpoint") + "input.write-value")
    field.send_keys("-321")
    driver.find_element(By.CSS_SELECTOR, row("setpoint") + "button.write-go").click()
    result = row("setpoint") + ".write-result"
    wait(driver, "the write to end", lambda d: d.find_element(By.CSS_SELECTOR, result).text == "ok")
    wait(driver, "the value read back by the scan", lambda d: number(d, "setpoint") == -321)
    driver.find_element(By.CSS_SELECTOR, row("setpoint") + "button.read-go").click()
    wait(driver, "the one-shot read", lambda d: d.find_element(By.CSS_SELECTOR, result).text == "read -321")
    # The tool's own check of the value, as for --write.
    field.clear()
    field.send_keys("70000")
    driver.find_element(By.CSS_SELECTOR, row("setpoint") + "button.write-go").click()
    wait(driver, "the refusal", lambda d: "int16" in d.find_element(By.CSS_SELECTOR, result).text)
    assert number(driver, "setpoint") == -321
    # Discrete inputs take no writes: no field for them.
    assert not driver.find_elements(By.CSS_SELECTOR, row("toggles") + "input.write-value")

    full_page_screenshot(driver, screenshot)
    errors = console_errors(driver)
    assert not errors, errors


def main():
    host, screenshot = sys.argv[1], sys.argv[2]

    def read_only(driver, served):
        assert served.url.endswith("?token=browser-test-token"), served.url
        check_read_only_page(driver, served.url)

    run_checks((lambda: tool(host, "--http", "0", "--allow-writes"),
                lambda driver, served: check_writable_page(driver, served.url, screenshot)),
               (lambda: tool(host, "--http", "127.0.0.1:0", "--http-token", "browser-test-token"), read_only))
    print("screenshot:", screenshot)
    return 0


if __name__ == "__main__":
    sys.exit(main())
