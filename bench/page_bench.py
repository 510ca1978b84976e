"""Prints what the page edition costs: the site's size (as served and compressed), the time from
loading the page to its first frame in headless Chromium, and the CPU that the whole browser uses
over nine idle seconds on the title (whose border changes every few seconds) and on the help page
(nothing changes), against a blank page in the same browser: first while the cursor blinks (the
first ten seconds after a key), then once it has stopped.

Without the site, Chromium or python3-websocket it says so and prints nothing else (status 0), so
that `make bench` goes on.
Usage: page_bench.py SITE_FOLDER"""

import gzip
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "web"))
import browser  # noqa: E402

IDLE_SECONDS = 9
LOADS = 5
TICKS = os.sysconf("SC_CLK_TCK")


def say_skipped(reason):
    print("page_bench: " + reason + "; nothing measured")
    sys.exit(0)


def site_size(folder):
    total = compressed = 0
    for name in sorted(os.listdir(folder)):
        data = open(os.path.join(folder, name), "rb").read()
        packed = len(gzip.compress(data, 9))
        print("  %-24s %8d bytes, %7d gzip -9" % (name, len(data), packed))
        total += len(data)
        compressed += packed
    print("  %-24s %8d bytes, %7d gzip -9" % ("site", total, compressed))


def tree_ticks(root):
    """CPU ticks (user and system) of the process and all its descendants."""
    parents, ticks = {}, {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            fields = open("/proc/%s/stat" % entry).read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        parents[int(entry)] = int(fields[1])
        ticks[int(entry)] = int(fields[11]) + int(fields[12])
    total = 0
    for pid, spent in ticks.items():
        at = pid
        while at not in (0, 1, root) and at in parents:
            at = parents[at]
        if at == root:
            total += spent
    return total


def idle_cpu(chromium, tab, what, settle=1):
    """CPU milliseconds a second of the whole browser, and of the page's main thread by the
    browser's own count, over IDLE_SECONDS after `settle` seconds: the median of its thirds, since
    the machine's other work shows in any one of them."""
    time.sleep(settle)
    tab.call("Performance.enable")
    browser_ms, thread_ms = [], []
    for _ in range(3):
        metrics = tab.call("Performance.getMetrics")["metrics"]
        task_before = {m["name"]: m["value"] for m in metrics}.get("TaskDuration", 0)
        before = tree_ticks(chromium.process.pid)
        time.sleep(IDLE_SECONDS / 3)
        spent = tree_ticks(chromium.process.pid) - before
        metrics = tab.call("Performance.getMetrics")["metrics"]
        task = {m["name"]: m["value"] for m in metrics}.get("TaskDuration", 0) - task_before
        browser_ms.append(spent * 1000.0 / TICKS / (IDLE_SECONDS / 3))
        thread_ms.append(task * 1000.0 / (IDLE_SECONDS / 3))
    print("  %-22s %6.1f ms CPU a second (whole browser), %5.2f ms a second on the page's thread"
          % (what, statistics.median(browser_ms), statistics.median(thread_ms)))


def main():
    if len(sys.argv) != 2 or not os.path.exists(os.path.join(sys.argv[1], "index.html")):
        say_skipped("the page is not built (make web)")
    if browser.websocket is None or not os.access(browser.CHROMIUM, os.X_OK):
        say_skipped("chromium or python3-websocket is missing")
    folder = sys.argv[1]
    print("== the site's size")
    site_size(folder)
    site = browser.Site(folder)
    chromium = browser.Browser(1400, 1000)
    tab = chromium.page
    try:
        tab.call("Page.enable")
        firsts = []
        for _ in range(LOADS):
            tab.call("Page.navigate", url=site.url)
            tab.wait_for("window.MarzaPage && MarzaPage.state().firstFrameMs >= 0", 20)
            firsts.append(tab.evaluate("MarzaPage.state().firstFrameMs"))
        print("== from loading the page to its first frame (%d loads, served on loopback)" % LOADS)
        print("  median %.0f ms, fastest %.0f ms, slowest %.0f ms"
              % (statistics.median(firsts), min(firsts), max(firsts)))
        print("== idle CPU, the median of three %.1f s spans" % (IDLE_SECONDS / 3))
        tab.call("Page.navigate", url="about:blank")
        idle_cpu(chromium, tab, "blank page")
        tab.call("Page.navigate", url=site.url)
        tab.wait_for("window.MarzaPage && MarzaPage.state().firstFrameMs >= 0", 20)
        idle_cpu(chromium, tab, "title, cursor blinking")
        idle_cpu(chromium, tab, "title, cursor still", 0)
        for _ in range(4):
            tab.press("ArrowDown")
        tab.press("Enter")
        tab.wait_for("MarzaPage.state().queued === 0 && MarzaPage.screen()[0] !== undefined")
        time.sleep(9)  # the menu takes a key every two seconds
        idle_cpu(chromium, tab, "help, cursor blinking", 0)
        idle_cpu(chromium, tab, "help, cursor still", 0)
    finally:
        chromium.close()
        site.close()


main()
