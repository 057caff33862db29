"""The whole system under load, on loopback, in Chromium against `qorva serve`.

Many users at once: 25 users, each in a browser context of their own, open the same dashboard
with a parameter of their own, choose an option and select a grid row, then press its button
again and again while the scheduler runs a task every two seconds and the API is called in a
loop. Every page must show, after every rerun, the line made of its own login, parameter,
choice and selection, and no error; every API answer must be right; the schedule must fire. A
rerun's 95th percentile under that load is set against the median of one session alone.

Many reruns: 2,000 reruns spread over dashboard pages (their export dialog opened and closed),
the widget editor (syntax checks, widgets chosen, its save point dialog) and the users page
(rows chosen, its record form for a new and a chosen user), in one server process, counted
from the messages the server sends. After the warm-up the server's memory may grow by 5% at
most, and the connections it holds open to the database may not grow.

`python -m bench load`, or alone: `python -m bench.bench_load`.
"""

import asyncio
import collections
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

from playwright.async_api import TimeoutError as PlaywrightTimeout  # noqa: E402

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


# -- many reruns ---------------------------------------------------------------------------------

WARM_UP = 500  # reruns before the first reading
VIEWERS = 3  # dashboard pages beside the editor and the users page, as most reruns are theirs
RERUNS = 2000
MEMORY_LIMIT = 1.05
CONNECTIONS_LIMIT = 1.0


def button(page, key: str):
    return page.locator(f".st-key-{key} button").first


def grid_row(page, row: int):
    rows = page.frame_locator(web.GRID).first.locator(".ag-center-cols-container")
    return rows.locator(f'[row-index="{row}"] .ag-selection-checkbox')


class Rounds:
    """One page and the steps it repeats: ("run", click) causes a script run and waits for it;
    ("open", click) opens a dialog; ("close", None) closes it with Escape."""

    def __init__(self, name: str, runs: web.Runs, steps, problems: Problems):
        self.name, self.runs, self.steps, self.problems = name, runs, steps, problems
        self.page = runs.page
        self.step = 0

    async def next(self) -> None:
        kind, click = self.steps[self.step % len(self.steps)]
        self.step += 1
        try:
            await self._take(kind, click)
        except Exception as error:
            if os.environ.get("QORVA_BENCH_SHOTS"):
                await self.page.screenshot(
                    path=f"{os.environ['QORVA_BENCH_SHOTS']}/{self.name}.png"
                )
            raise RuntimeError(f"{self.name}, step {self.step} ({kind}): {error}") from error

    async def _take(self, kind: str, click) -> None:
        dialog = self.page.get_by_role("dialog")
        if kind == "close":
            await self.page.keyboard.press("Escape")
            await dialog.wait_for(state="detached")
            await self.runs.quiet()
            return
        await self.runs.act(click)
        if kind == "open":
            # A grid that reports its state late reruns the page after the click's run; that
            # run does not draw the dialog again, so it closes. Once the page is quiet, again.
            for _ in range(3):
                try:
                    await dialog.wait_for(timeout=5_000)
                    break
                except PlaywrightTimeout:
                    await self.runs.quiet(1.0)
                    await self.runs.act(click)
            else:
                await dialog.wait_for(timeout=5_000)
        if self.step % len(self.steps) == 0:
            for fault in await web.faults(self.page):
                self.problems.note(self.name, f"error shown: {fault}")


async def rerun_rounds(rounds: list[Rounds], target: int) -> None:
    """Every page repeats its steps until they have run `target` more scripts between them,
    and stops at the end of a round, its dialogs closed: each reading finds the same pages."""
    start = sum(r.runs.completed for r in rounds)

    async def repeat(page: Rounds) -> None:
        while sum(r.runs.completed for r in rounds) - start < target:
            for _ in page.steps:
                await page.next()

    await asyncio.gather(*map(repeat, rounds))


def steady_connections(samples: int = 10) -> int:
    """The connections that stay open: the fewest seen over a second or two, so that one
    borrowed for a moment (by the scheduler's task, say) does not count."""
    seen = []
    for _ in range(samples):
        seen.append(load_world.open_connections())
        time.sleep(0.2)
    return min(seen)


def reading(server_pid: int) -> tuple[int, int]:
    """The server's memory and its connections, once it has been idle a couple of seconds."""
    connections = steady_connections()
    return web.rss_bytes(server_pid), connections


async def new_page(browser):
    context = await browser.new_context(viewport={"width": 1366, "height": 900}, locale="pt-BR")
    context.set_default_timeout(60_000)
    page = await context.new_page()
    return page, web.Runs(page)  # counting from the page's first connection


async def viewer_rounds(browser, base, world, visitor, problems) -> Rounds:
    page, runs = await new_page(browser)
    recalculate = page.get_by_role("button", name="Recalcular")
    address = base + visitor.query(world.dashboard)
    await web.log_in(page, address, visitor.login, load_world.PASSWORD, recalculate)
    steps = [
        ("run", recalculate.click),
        ("open", button(page, "btn_download_dataframe").click),
        ("close", None),
        ("run", recalculate.click),
    ]
    return Rounds("viewer", runs, steps, problems)


async def admin_page(browser, base, world, path: str, ready: str):
    page, runs = await new_page(browser)
    welcome = page.get_by_role("heading", name="Olá")
    await web.log_in(page, base, world.admin, load_world.PASSWORD, welcome)
    await page.goto(base + path)
    await button(page, ready).wait_for()
    await web.wait_idle(page)
    return page, runs


async def editor_rounds(browser, base, world, problems) -> Rounds:
    path = f"/widget_studio?id={world.dashboard}"
    page, runs = await admin_page(browser, base, world, path, "btn_savepoints")
    steps = [
        ("run", button(page, "salvar_codigovalidachecheca").click),
        *[("run", grid_row(page, row).click) for row in (3, 0)],
        ("open", button(page, "btn_savepoints").click),
        ("close", None),
    ]
    return Rounds("editor", runs, steps, problems)


async def users_rounds(browser, base, world, problems) -> Rounds:
    crud = "_df_utils-library-crud_users_btn_"
    page, runs = await admin_page(browser, base, world, "/users", crud + "new_")
    steps = [
        ("run", button(page, crud + "refresh_").click),
        ("open", button(page, crud + "new_").click),
        ("close", None),
        *[("run", grid_row(page, row).click) for row in (4, 0)],
        ("open", button(page, crud + "view_").click),
        ("close", None),
    ]
    return Rounds("users", runs, steps, problems)


async def fill_pool(world) -> None:
    """Many API calls at once, so that the server's connection pool holds all the connections
    it keeps before the first reading: growing up to that is no leak."""
    import json

    import httpx

    from bench import bench_api

    auth = (world.api_login, world.api_token)
    table = json.dumps(json.dumps({"table": bench_api.TABLE}))
    async with httpx.AsyncClient(base_url=f"http://127.0.0.1:{world.api_port}", timeout=60) as api:
        for _ in range(3):
            await asyncio.gather(
                *(api.request("GET", "/table", content=table, auth=auth) for _ in range(30))
            )


async def many_reruns(base: str, world, server_pid: int) -> dict:
    from playwright.async_api import async_playwright

    problems = Problems()
    async with async_playwright() as playwright:
        browser = await playwright.chromium.launch(
            executable_path=web.chromium_path(), args=["--no-sandbox"]
        )
        rounds = [
            *[
                await viewer_rounds(browser, base, world, visitor, problems)
                for visitor in world.visitors[:VIEWERS]
            ],
            await editor_rounds(browser, base, world, problems),
            await users_rounds(browser, base, world, problems),
        ]
        await rerun_rounds(rounds, WARM_UP)
        await wait_for_api(world.api_port)
        await fill_pool(world)
        warm = reading(server_pid)
        started = time.monotonic()
        await rerun_rounds(rounds, RERUNS)
        elapsed = time.monotonic() - started
        after = reading(server_pid)
        counts = collections.Counter()
        for page in rounds:
            counts[page.name] += page.runs.completed
        await browser.close()
    if problems:
        raise RuntimeError("over many reruns:\n" + "\n".join(problems))
    return {"warm": warm, "after": after, "elapsed": elapsed, "counts": counts}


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
            with web.qorva_server(home, env, folder / "reruns.log") as (base, server):
                reruns = asyncio.run(many_reruns(base, world, server.pid))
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
    (rss_warm, connections_warm), (rss_after, connections_after) = reruns["warm"], reruns["after"]
    shown = ", ".join(f"{name} {count}" for name, count in reruns["counts"].items())
    print(
        f"load, {RERUNS} reruns in {reruns['elapsed']:.0f} s after {WARM_UP} of warm-up"
        f" (script runs by page: {shown}): server memory {rss_warm / 2**20:.1f} MB"
        f" -> {rss_after / 2**20:.1f} MB, connections {connections_warm} -> {connections_after}",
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
        # the table's time columns show these two in MB and in connections (ms = unit / 1000)
        Measure(
            f"server memory in MB after {RERUNS} reruns",
            rss_after / 2**20 / 1000,
            rss_warm / 2**20 / 1000,
            f"after {WARM_UP} of warm-up",
            1.05,
        ),
        Measure(
            f"open database connections after {RERUNS} reruns",
            connections_after / 1000,
            max(connections_warm, 1) / 1000,
            f"after {WARM_UP} of warm-up",
            1.0,
        ),
    ]


def ms(seconds: float) -> str:
    return f"{seconds * 1000:.0f} ms"


if __name__ == "__main__":
    from bench.__main__ import main

    sys.exit(main(["load"]))
