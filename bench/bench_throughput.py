"""The README's example dashboard under load: 1, 10 and 50 browser sessions choosing one "Loja"
after another for a while, against the same page written by hand as a user would without us
(psycopg's pool, the grid add-on, `st.metric`) under the same sessions, both servers pinned to
the same cores. Reruns per second and the p95 of a rerun, then each server's memory after the
heaviest load.

A rerun is timed in the page, from the press on the option to the arrival of the message that
ends the script run (with many pages at once the browser may draw a whole run in one frame, and
never show it running). Each side has its sessions to itself, in four turns for each count of
sessions: one side, the other twice, the first again; the side that opens alternates from one
count of sessions to the next."""

import asyncio
import os
import statistics
import time
from contextlib import ExitStack

from bench.bench_viewer import (
    FINISHED_HOOK,
    STORES,
    cores,
    installation,
    peer_folder,
    peer_script,
    pinned_chromium,
    publish_example,
    seed_tables,
    streamlit_run,
)
from bench.load_browser import environment, qorva_server, rss_bytes, wait_idle

SESSIONS = (1, 10, 50)
SECONDS = 8  # of load in each turn: two turns for each side and count of sessions
RATE_LIMIT = 1 / 0.9  # at least 0.9 of the peer's reruns per second
MEMORY_LIMIT = 1.2
OPENING = 8  # pages opened at once


# Arms window.__rerun: the milliseconds from the next press of the pointer until the message that
# ends the script run it causes arrives (counted in the page itself: handing every message of 50
# pages to this process would make it the bottleneck).
ARM_END = """
() => {
  let start = null;
  document.addEventListener('pointerdown', () => { start = performance.now(); },
                            {capture: true, once: true});
  window.__rerun = new Promise((resolve, reject) => {
    window.__qorvaFinished = () => {
      if (start === null) return;
      window.__qorvaFinished = null;
      resolve(performance.now() - start);
    };
    setTimeout(() => reject(new Error('no rerun within 120 s')), 120000);
  });
}
"""


async def choose(page, store: str) -> float:
    """Seconds from the press on `store` in the "Loja" list until the run it caused ended."""
    await page.get_by_test_id("stSelectbox").filter(has_text="Loja").locator("input").click()
    option = page.get_by_role("option", name=store, exact=True)
    await option.wait_for()
    await page.evaluate(ARM_END)
    await option.click()
    return await page.evaluate("() => window.__rerun") / 1000


async def session(page, until: float, times: list) -> None:
    turn = 0
    while time.perf_counter() < until:
        times.append(await choose(page, STORES[turn % 2]))
        turn += 1


async def open_sessions(browser, address: str, count: int):
    """`count` sessions, each in a browser context of its own, as separate people would be."""
    gate = asyncio.Semaphore(OPENING)

    async def one():
        async with gate:
            context = await browser.new_context(viewport={"width": 1366, "height": 900})
            page = await context.new_page()
            await page.add_init_script(FINISHED_HOOK)
            await page.goto(address)
            await page.get_by_role("button", name="Recalcular").wait_for(timeout=120_000)
            await wait_idle(page)
            return page

    return await asyncio.gather(*(one() for _ in range(count)))


def cpu_seconds(pid: int) -> float:
    """The processor time the process has used, in the user's and the system's share."""
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def browser_seconds() -> float:
    """The processor time Chromium's processes under this one have used so far."""
    parents, names = {}, {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as stat:
                    text = stat.read()
            except OSError:
                continue
            names[int(entry)] = text[text.index("(") + 1 : text.rindex(")")]
            parents[int(entry)] = int(text.rsplit(")", 1)[1].split()[1])

    def ours(pid: int) -> bool:
        while pid > 1:
            if pid == os.getpid():
                return True
            pid = parents.get(pid, 0)
        return False

    total = 0.0
    for pid, name in names.items():
        if "chrom" in name.lower() and ours(pid):
            try:
                total += cpu_seconds(pid)
            except OSError:
                pass
    return total


async def load(
    browser, address: str, count: int, pid: int
) -> tuple[int, float, list, int, float, float]:
    """(reruns, seconds, the reruns' times, the server's resident bytes with the sessions still
    open, the server's and Chromium's processor seconds) of `count` sessions choosing for
    SECONDS."""
    sessions = await open_sessions(browser, address, count)
    try:
        # One choice each first, outside the count: the first of a page draws more.
        await asyncio.gather(*(choose(page, STORES[1]) for page in sessions))
        times: list[float] = []
        used, drawn = cpu_seconds(pid), browser_seconds()
        start = time.perf_counter()
        await asyncio.gather(*(session(page, start + SECONDS, times) for page in sessions))
        elapsed = time.perf_counter() - start
        used, drawn = cpu_seconds(pid) - used, browser_seconds() - drawn
        await asyncio.sleep(1)  # what the last runs left is collected or kept
        memory = rss_bytes(pid)
    finally:
        for page in sessions:
            await page.context.close()
    return len(times), elapsed, times, memory, used, drawn


def together(turns: list) -> tuple[float, float, int, float, float]:
    """(reruns per second, p95 seconds, the server's most resident bytes at the end of a turn,
    the server's and Chromium's processor seconds per rerun) of one side's turns."""
    reruns = sum(turn[0] for turn in turns)
    times = [time_ for turn in turns for time_ in turn[2]]
    p95 = statistics.quantiles(times, n=20)[-1] if len(times) > 1 else times[0]
    used, drawn = sum(turn[4] for turn in turns), sum(turn[5] for turn in turns)
    elapsed = sum(turn[1] for turn in turns)
    memory = max(turn[3] for turn in turns)
    return reruns / elapsed, p95, memory, used / reruns, drawn / reruns


async def measure(addresses: dict, pids: dict, chromium: str) -> dict:
    """Each count of sessions in four turns, one side, the other twice, then the first again
    (the side that opens alternates from one count to the next): a machine that grows busier or
    quieter over the turns weighs on both sides alike."""
    from playwright.async_api import async_playwright

    found = {}
    async with async_playwright() as playwright:
        browser = await playwright.chromium.launch(executable_path=chromium, args=["--no-sandbox"])
        for turn, count in enumerate(SESSIONS):
            first, second = ("ours", "peer") if turn % 2 == 0 else ("peer", "ours")
            turns = {"ours": [], "peer": []}
            for side in (first, second, second, first):
                turns[side].append(await load(browser, addresses[side], count, pids[side]))
            for side, taken in turns.items():
                found[(side, count)] = together(taken)
        await browser.close()
    return found


def run():
    from bench.__main__ import Measure

    pin = ("taskset", "-c", cores())
    with installation() as (home, url, folder), ExitStack() as servers:
        chromium = pinned_chromium(folder, "throughput")
        seed_tables(home, url)
        example, _ = publish_example()
        script = peer_folder(home, folder) / "peer_example.py"
        script.write_text(peer_script(url))
        env = dict(environment(), QORVA_DATABASE_URL=url)
        ours, our_process = servers.enter_context(qorva_server(home, env, folder / "ours.log", pin))
        peer, peer_process = servers.enter_context(
            streamlit_run(script, folder / "peer.log", pin, "the hand-written example")
        )
        found = asyncio.run(
            measure(
                {"ours": f"{ours}/dash?dashboard_id={example}", "peer": peer},
                {"ours": our_process.pid, "peer": peer_process.pid},
                chromium,
            )
        )
    peer_name = "the same by hand, the same sessions"
    rows = []
    for count in SESSIONS:
        our_rate, our_p95, _, our_cpu, our_browser = found[("ours", count)]
        peer_rate, peer_p95, _, peer_cpu, peer_browser = found[("peer", count)]
        plural = "session" if count == 1 else "sessions"
        rows.append(
            Measure(
                f"the example under {count} {plural}: ms per rerun served (1,000 / reruns per second)",
                1 / our_rate,
                1 / peer_rate,
                peer_name,
                RATE_LIMIT if count > 1 else float("inf"),
            )
        )
        rows.append(
            Measure(
                f"the example under {count} {plural}: rerun p95",
                our_p95,
                peer_p95,
                peer_name,
                float("inf"),
            )
        )
        rows.append(
            Measure(
                f"the example under {count} {plural}: the server's processor time per rerun",
                our_cpu,
                peer_cpu,
                peer_name,
                float("inf"),
            )
        )
        rows.append(
            Measure(
                f"the example under {count} {plural}: Chromium's processor time per rerun",
                our_browser,
                peer_browser,
                peer_name,
                float("inf"),
            )
        )
    rows.append(
        Measure(
            f"server memory in MB, {SESSIONS[-1]} sessions open (shown in the ms columns)",
            found[("ours", SESSIONS[-1])][2] / 1e9,
            found[("peer", SESSIONS[-1])][2] / 1e9,
            "the hand-written script's server",
            MEMORY_LIMIT,
        )
    )
    return rows
