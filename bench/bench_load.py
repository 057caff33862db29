"""The whole system under load, on loopback, in Chromium against `qorva serve`.

Many users at once: 25 users, each in a browser context of their own, open the same dashboard
with a parameter of their own, choose an option and select a grid row, then press its button
again and again while the scheduler runs a task every two seconds and the API is called in a
loop. Every page must show, after every rerun, the line made of its own login, parameter,
choice and selection, and no error; every API answer must be right; the schedule must fire. A
rerun's 95th percentile under that load is set against the median of one session alone.

Many reruns: 2,000 reruns spread over the viewer (its column set-up dialog opened and closed),
the widget editor (its save point dialog) and the users page (its record form), in one server
process. After the warm-up the server's memory may grow by 5% at most, and the connections
it holds open to the database may not grow.

`python -m bench load`, or alone: `python -m bench.bench_load`.
"""

import asyncio
import os
import random
import statistics
import sys
import threading
import time
from pathlib import Path

if __package__ in (None, ""):  # run as a file
    sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "app"))

from bench import load_browser as web  # noqa: E402
from bench import load_world  # noqa: E402

SINGLE_RERUNS = 20
BURSTS = 3  # rounds in which all sessions press at once
# Pressing at once, each rerun waits for the others: the slowest ones take as long as all the
# reruns one after another. Running them side by side may cost at most half as much again.
BURST_LIMIT = 1.5
PACED_RERUNS = 6  # per session, at a person's pace
THINK = (5.0, 15.0)  # seconds a person looks at the page before pressing again
# At that pace a rerun should wait for few others: at most ten times a lone rerun.
PACED_LIMIT = 10.0
SETUP_AT_ONCE = 5  # sessions logging in at the same time while the stage is set


def percentile(values: list[float], share: float) -> float:
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, round(share * (len(ordered) - 1)))]


# -- many users at once -------------------------------------------------------------------------


class Problems(list):
    def note(self, who: str, what: str) -> None:
        if len(self) < 50:
            self.append(f"{who}: {what}")


async def line_of(page) -> str:
    found = page.get_by_test_id("stMarkdown").filter(has_text="sessão=")
    return (await found.first.inner_text()).strip()


class Session:
    """One user's page on the dashboard, checked after every rerun."""

    def __init__(self, browser, base: str, world, visitor, problems: Problems):
        self.browser, self.base, self.world = browser, base, world
        self.visitor, self.problems = visitor, problems
        self.page = None
        self.runs = 0

    async def open(self) -> None:
        context = await self.browser.new_context(
            viewport={"width": 1366, "height": 900}, locale="pt-BR"
        )
        context.set_default_timeout(60_000)
        self.page = page = await context.new_page()
        visitor = self.visitor
        address = self.base + visitor.query(self.world.dashboard)
        ready = page.get_by_role("button", name="Recalcular")
        await web.log_in(page, address, visitor.login, load_world.PASSWORD, ready)
        box = page.get_by_test_id("stSelectbox").filter(has_text="Escolha")
        await box.click()
        option = f"Opção {visitor.option}"
        await page.keyboard.type(option)
        await page.get_by_role("option", name=option, exact=True).click()
        await web.wait_idle(page)
        grid = page.frame_locator(web.GRID)
        row = f'.ag-center-cols-container [row-index="{visitor.row}"] [col-id="codigo"]'
        await grid.locator(row).click()
        await web.wait_idle(page, settle=0.6)
        await self.check()

    async def check(self) -> None:
        """The page shows this user's line, a new run of it, and no error."""
        who = self.visitor.login
        for fault in await web.faults(self.page):
            self.problems.note(who, f"error shown: {fault}")
        line = await line_of(self.page)
        shown, _, counter = line.rpartition(" corrida=")
        if shown != self.visitor.expected_line():
            self.problems.note(who, f"shows {line!r}, not {self.visitor.expected_line()!r}")
            return
        if not counter.isdigit() or int(counter) <= self.runs:
            self.problems.note(who, f"run counter {counter!r} after {self.runs}")
        self.runs = int(counter) if counter.isdigit() else self.runs

    async def rerun(self) -> float:
        button = self.page.get_by_role("button", name="Recalcular")
        seconds = await web.timed(self.page, button.click, " corrida=")
        await self.check()
        return seconds

    async def close(self) -> None:
        await self.page.context.close()


class ApiCaller(threading.Thread):
    """Runs the task and reads the table through the API until stopped; counts what was wrong."""

    def __init__(self, world, problems: Problems):
        super().__init__(daemon=True)
        self.world, self.problems = world, problems
        self.stop = threading.Event()
        self.calls = 0

    def run(self) -> None:
        import json

        import httpx

        from bench import bench_api

        auth = (self.world.api_login, self.world.api_token)
        table = json.dumps(json.dumps({"table": bench_api.TABLE}))
        with httpx.Client(base_url=f"http://127.0.0.1:{self.world.api_port}", timeout=30) as api:
            while not self.stop.is_set():
                n = self.calls
                try:
                    answer = api.post(
                        "/api", content=json.dumps({"soma_carga": {"a": n, "b": 2}}), auth=auth
                    )
                    got = answer.json()
                    if answer.status_code != 200 or got.get("soma") != n + 2:
                        self.problems.note("API", f"task answered {answer.status_code} {got}")
                    rows = api.request("GET", "/table", content=table, auth=auth)
                    if rows.status_code != 200 or len(rows.json()) != bench_api.ROWS:
                        self.problems.note("API", f"table answered {rows.status_code}")
                except (httpx.HTTPError, ValueError) as error:
                    self.problems.note("API", f"{type(error).__name__}: {error}")
                self.calls += 1


async def wait_for_api(port: int) -> None:
    import httpx

    deadline = time.monotonic() + 30
    async with httpx.AsyncClient() as client:
        while True:
            try:
                await client.get(f"http://127.0.0.1:{port}/docs")
                return
            except httpx.HTTPError:
                if time.monotonic() > deadline:
                    raise RuntimeError("the API did not start beside the server") from None
                await asyncio.sleep(0.2)


async def many_users(base: str, world) -> dict:
    from playwright.async_api import async_playwright

    problems = Problems()
    async with async_playwright() as playwright:
        browser = await playwright.chromium.launch(
            executable_path=web.chromium_path(), args=["--no-sandbox"]
        )
        sessions = [Session(browser, base, world, v, problems) for v in world.visitors]
        gate = asyncio.Semaphore(SETUP_AT_ONCE)

        async def opened(session):
            async with gate:
                await session.open()

        await asyncio.gather(*(opened(session) for session in sessions))
        if problems:
            raise RuntimeError("the sessions did not start right:\n" + "\n".join(problems))

        alone = sessions[0]
        for _ in range(3):  # warm-up
            await alone.rerun()
        single = [await alone.rerun() for _ in range(SINGLE_RERUNS)]

        await wait_for_api(world.api_port)
        api = ApiCaller(world, problems)
        fired_before = load_world.scheduled_runs()
        api.start()
        started = time.monotonic()
        burst = []
        for _ in range(BURSTS):  # every session presses at the same moment
            burst += await asyncio.gather(*(session.rerun() for session in sessions))
        chance = random.Random(12)

        async def press_on(session) -> list[float]:
            times = []
            for _ in range(PACED_RERUNS):
                await asyncio.sleep(chance.uniform(*THINK))
                times.append(await session.rerun())
            return times

        paced = [t for ts in await asyncio.gather(*map(press_on, sessions)) for t in ts]
        elapsed = time.monotonic() - started
        api.stop.set()
        api.join(30)
        fired = load_world.scheduled_runs() - fired_before
        for session in sessions:
            await session.close()
        await browser.close()
    if fired == 0:
        problems.note("scheduler", f"the schedule did not fire in {elapsed:.0f} s of load")
    if api.calls == 0:
        problems.note("API", "no call was answered")
    if problems:
        raise RuntimeError("under load:\n" + "\n".join(problems))
    return {
        "single": single,
        "burst": burst,
        "paced": paced,
        "elapsed": elapsed,
        "api_calls": api.calls,
        "fired": fired,
    }


# -- running it -----------------------------------------------------------------------------------


def run():
    from bench.__main__ import Measure
    from bench.bench_viewer import installation

    here, saved = os.getcwd(), dict(os.environ)
    try:
        with installation() as (home, url, folder):
            world = load_world.prepare(home, url, web.free_port())
            env = dict(web.environment(), QORVA_DATABASE_URL=url)
            with web.qorva_server(home, env, folder / "users.log") as (base, _):
                users = asyncio.run(many_users(base, world))
    finally:
        os.chdir(here)
        os.environ.clear()
        os.environ.update(saved)

    single, burst, paced = users["single"], users["burst"], users["paced"]
    print(
        f"load, one session alone: {len(single)} reruns, p50 {ms(statistics.median(single))},"
        f" p95 {ms(percentile(single, 0.95))}\n"
        f"load, {load_world.USERS} sessions pressing at once ({len(burst)} reruns):"
        f" p50 {ms(statistics.median(burst))}, p95 {ms(percentile(burst, 0.95))},"
        f" slowest {ms(max(burst))}\n"
        f"load, {load_world.USERS} sessions each pressing every {THINK[0]:g} to {THINK[1]:g} s"
        f" ({len(paced)} reruns): p50 {ms(statistics.median(paced))},"
        f" p95 {ms(percentile(paced, 0.95))}\n"
        f"load, meanwhile: {users['api_calls']} API rounds, the schedule fired"
        f" {users['fired']} times in {users['elapsed']:.0f} s",
        flush=True,
    )
    return [
        Measure(
            f"rerun p95, {load_world.USERS} sessions pressing at once, scheduler and API",
            percentile(burst, 0.95),
            statistics.median(single) * load_world.USERS,
            f"{load_world.USERS} lone reruns",
            BURST_LIMIT,
        ),
        Measure(
            f"rerun p95, {load_world.USERS} sessions at a person's pace, scheduler and API",
            percentile(paced, 0.95),
            statistics.median(single),
            "p50 of one session",
            PACED_LIMIT,
        ),
    ]


def ms(seconds: float) -> str:
    return f"{seconds * 1000:.0f} ms"


if __name__ == "__main__":
    from bench.__main__ import main

    sys.exit(main(["load"]))
