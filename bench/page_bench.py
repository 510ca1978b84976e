"""Prints what the page edition costs: the site's size (as built and as its gzip beside it), the
time from loading the page to its first frame in headless Chromium, on loopback and over a slow
link (1.6 Mbit/s each way and 150 ms of latency, Chromium's own network emulation), for the page
alone and for a network match (whose libsodium comes after the first frame), with the bytes sent
(compressed) and the bytes they carry, and the CPU that the whole browser uses
over nine idle seconds on the title (whose border changes every few seconds) and on the help page
(nothing changes), against a blank page in the same browser: first while the cursor blinks (the
first ten seconds after a key), then once it has stopped.

Without the site, Chromium or python3-websocket it says so and prints nothing else (status 0), so
that `make bench` goes on.
Usage: page_bench.py SITE_FOLDER"""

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


SLOW = {"offline": False, "latency": 150, "downloadThroughput": 1.6e6 / 8,
        "uploadThroughput": 1.6e6 / 8}


def site_size(folder):
    total = compressed = 0
    for name in sorted(os.listdir(folder)):
        if name.endswith(".gz"):
            continue
        data = open(os.path.join(folder, name), "rb").read()
        packed_path = os.path.join(folder, name + ".gz")
        packed = os.path.getsize(packed_path) if os.path.exists(packed_path) else len(data)
        print("  %-24s %8d bytes, %7d sent" % (name, len(data), packed))
        total += len(data)
        compressed += packed
    print("  %-24s %8d bytes, %7d sent" % ("site", total, compressed))


def slow_load(tab, url, network_match):
    """Loads `url` afresh over the slow link: the first frame, libsodium ready (for a network
    match), and the bytes that came (as sent, and as they unpack)."""
    tab.events.clear()
    tab.call("Page.navigate", url=url)
    tab.wait_for("window.MarzaPage && MarzaPage.state().firstFrameMs >= 0", 60)
    first = tab.evaluate("MarzaPage.state().firstFrameMs")
    sodium = None
    if network_match:
        tab.wait_for("MarzaPage.state().sodiumMs >= 0", 60)
        sodium = tab.evaluate("MarzaPage.state().sodiumMs")
    time.sleep(0.5)  # the last answers' events
    tab.evaluate("1")
    sent = sum(e["params"]["encodedDataLength"] for e in tab.events
               if e.get("method") == "Network.loadingFinished")
    carried = sum(e["params"]["dataLength"] for e in tab.events
                  if e.get("method") == "Network.dataReceived")
    return first, sodium, sent, carried


def slow_link(tab, url):
    tab.call("Network.enable")
    tab.call("Network.setCacheDisabled", cacheDisabled=True)
    tab.call("Network.setBypassServiceWorker", bypass=True)
    tab.call("Network.emulateNetworkConditions", **SLOW)
    print("== a first visit over a slow link (1.6 Mbit/s, 150 ms latency; no cache, no service "
          "worker)")
    for what, address, network_match in (
            ("the page alone", url, False),
            ("a network match", url + "?host&relay=ws://127.0.0.1:9/", True)):
        first, sodium, sent, carried = slow_load(tab, address, network_match)
        line = "  %-16s first frame %5.0f ms" % (what, first)
        if sodium is not None:
            line += ", libsodium ready %5.0f ms" % sodium
        print(line + "; %d bytes sent, %d unpacked" % (sent, carried))
    tab.call("Network.emulateNetworkConditions", offline=False, latency=0, downloadThroughput=-1,
             uploadThroughput=-1)
    tab.call("Network.setCacheDisabled", cacheDisabled=False)
    tab.call("Network.disable")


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
        slow_link(tab, site.url)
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
