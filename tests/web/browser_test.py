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
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser_kit import (By, Served, cell, check_read_only_page, console_errors,  # noqa: E402
                         full_page_screenshot, run_checks, wait)


class Harness(Served):
    """The harness prints "URL <address>" and "WRITE <name> <value>" lines."""

    def __init__(self, path, *args):
        super().__init__([path, *args], "URL ")


def check_writable_page(driver, harness, screenshot):
    driver.get(harness.url)
    wait(driver, "the live link", lambda d: d.find_element(By.ID, "link").text == "live")
    wait(driver, "a counter value", lambda d: cell(d, "counter", "value") not in ("", "—"))
    first = int(cell(driver, "counter", "value"))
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
    # The legend is redrawn with the chart: time and the two variables.
    wait(driver, "the overlaid legend",
         lambda d: len(d.find_elements(By.CSS_SELECTOR, "#trend .u-legend .u-series")) == 3)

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
    # Discrete inputs and input registers take no writes: no field for them.
    assert not driver.find_elements(By.CSS_SELECTOR, 'tr[data-name="inputs"] input.write-value')
    assert not driver.find_elements(By.CSS_SELECTOR, 'tr[data-name="readings"] input.write-value')
    assert driver.find_elements(By.CSS_SELECTOR, 'tr[data-name="readings"] button.read-go')

    # Each overlaid variable on its own axis, or all on one.
    trend = driver.find_element(By.ID, "trend")
    wait(driver, "two axes", lambda d: trend.get_attribute("data-axes") == "2")
    driver.find_element(By.ID, "scales").click()
    wait(driver, "one shared axis", lambda d: trend.get_attribute("data-axes") == "1")
    driver.find_element(By.ID, "scales").click()
    wait(driver, "own axes again", lambda d: trend.get_attribute("data-axes") == "2")

    # Station 2 goes offline every other 2 s: its variable is dimmed as stale
    # and its state shows, with when it went.
    wait(driver, "the stale row", lambda d: d.find_element(By.CSS_SELECTOR, 'tr[data-name="far_away"]')
         .get_attribute("class") == "stale")
    # (Read in one script: the station rows are redrawn with each snapshot.)
    wait(driver, "the offline station", lambda d: d.execute_script(
        "const c = document.querySelector('#stations tr[data-station=\"2\"] td.state-offline');"
        "return c !== null && c.textContent.startsWith('offline since ');"))

    # Frames held back while station 2 is off scan never went out: shown
    # apart, never as timeouts, and counted apart in the station's row.
    wait(driver, "frames not sent", lambda d: d.execute_script(
        "return document.querySelectorAll('#trace tr.not-sent').length > 0;"))
    assert driver.execute_script(
        "return [...document.querySelectorAll('#trace tr.not-sent')].every((r) =>"
        " !r.querySelector('.outcome-bad') && r.textContent.includes('not sent'));")
    assert "not sent" in driver.find_element(By.ID, "trace-count").text

    # The header says what the values are worth: every station offline,
    # then the line down, then live again; the trend leaves a gap where the
    # values were not live.
    link = driver.find_element(By.ID, "link")
    wait(driver, "every station offline", lambda d: link.text == "all stations offline")
    assert "down" in link.get_attribute("class")
    wait(driver, "the line down", lambda d: link.text == "line down")
    assert link.get_attribute("title") == "the peer closed the connection"
    assert cell(driver, "counter", "quality") == "stale"
    wait(driver, "live again", lambda d: link.text == "live")
    wait(driver, "a gap in the trend", lambda d: int(trend.get_attribute("data-gaps") or 0) > 0)

    # The whole page for the picture, then a phone's width.
    full_page_screenshot(driver, screenshot)
    errors = console_errors(driver)
    assert not errors, errors


def main():
    harness_path, screenshot = sys.argv[1], sys.argv[2]
    run_checks((lambda: Harness(harness_path, "--allow-writes"),
                lambda driver, harness: check_writable_page(driver, harness, screenshot)),
               (lambda: Harness(harness_path, "--token", "browser-test-token"),
                lambda driver, harness: check_read_only_page(driver, harness.url)))
    print("screenshot:", screenshot)
    return 0


if __name__ == "__main__":
    sys.exit(main())
