"""Browser helpers of the load benchmarks: one served installation, pages logged in, reruns timed
in the page itself, and what a page shows read back. Asynchronous, so that many pages of one
Chromium act at the same time."""

import asyncio
import os
import subprocess
import sys
import time
from contextlib import contextmanager
from pathlib import Path

import httpx

REPO = Path(__file__).resolve().parent.parent
GRID = 'iframe[title="st_aggrid.AgGrid.agGrid"]'

# Arms a watcher that resolves window.__rerun with the milliseconds from now until the page
# shows a run counter above the present one with no script run under way; the action that
# causes the run follows. The counter is the number after `marker` in a text of the page.
# Watching the run state alone is not enough: with many pages at once the browser may draw a
# whole run in one frame, and the state never shows "running".
ARM = """
(marker) => {
  const app = document.querySelector('[data-testid="stApp"]');
  const counter = () => {
    for (const e of document.querySelectorAll('[data-testid="stMarkdown"]')) {
      const at = e.innerText.indexOf(marker);
      if (at >= 0) return parseInt(e.innerText.slice(at + marker.length), 10);
    }
    return -1;
  };
  const before = counter();
  const start = performance.now();
  window.__rerun = new Promise((resolve, reject) => {
    const check = () => {
      if (app.getAttribute('data-test-script-state') === 'notRunning' && counter() > before) {
        watcher.disconnect();
        resolve(performance.now() - start);
      }
    };
    const watcher = new MutationObserver(check);
    watcher.observe(document.body, {subtree: true, childList: true, characterData: true,
                                    attributes: true, attributeFilter: ['data-test-script-state']});
    setTimeout(() => { watcher.disconnect(); reject(new Error('no rerun within 60 s')); }, 60000);
  });
}
"""

# What a page shows that no page should: tracebacks and error boxes.
FAULTS = """
() => [...document.querySelectorAll('[data-testid="stException"], [data-testid="stAlertContentError"]')]
  .map(e => e.innerText.trim().slice(0, 300))
"""


def free_port() -> int:
    import socket

    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


@contextmanager
def served(command: list[str], cwd: Path, env: dict, log: Path, what: str):
    """Runs `command` with a free port as its last word, its output appended to `log`, until it
    answers the framework's health check: (base address, process). Stopped afterwards."""
    port = free_port()
    out = open(log, "ab")
    process = subprocess.Popen(
        [*command, str(port)], cwd=cwd, env=env, stdout=out, stderr=subprocess.STDOUT
    )
    base = f"http://127.0.0.1:{port}"
    try:
        deadline = time.monotonic() + 120
        while True:
            if process.poll() is not None:
                raise RuntimeError(f"{what} ended:\n{log.read_text(errors='replace')[-4000:]}")
            try:
                if httpx.get(f"{base}/_stcore/health", timeout=2).status_code == 200:
                    break
            except httpx.HTTPError:
                pass
            if time.monotonic() > deadline:
                raise RuntimeError(
                    f"{what} did not answer:\n{log.read_text(errors='replace')[-4000:]}"
                )
            time.sleep(0.2)
        yield base, process
    finally:
        process.terminate()
        try:
            process.wait(30)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
        out.close()


def qorva_server(home: Path, env: dict, log: Path, prefix: tuple = ()):
    """`qorva serve` on the installation, on a free port: (base address, process). `prefix`
    goes before the command (taskset and its cores, to pin the server)."""
    command = [*prefix, sys.executable, "-m", "qorva", "serve", "--home", str(home)]
    command += ["--host", "127.0.0.1", "--port"]
    return served(command, REPO, env, log, "qorva serve")


def rss_bytes(pid: int) -> int:
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) * 1024
    raise RuntimeError(f"no RSS for process {pid}")


async def wait_idle(page, timeout: float = 60, settle: float = 0.3) -> None:
    """Until no script run is under way, and none has started for `settle` seconds."""
    app = page.locator('[data-testid="stApp"]')
    deadline = time.monotonic() + timeout
    quiet_since = None
    while time.monotonic() < deadline:
        state = await app.get_attribute("data-test-script-state") if await app.count() else None
        if state == "notRunning":
            quiet_since = quiet_since or time.monotonic()
            if time.monotonic() - quiet_since >= settle:
                return
        else:
            quiet_since = None
        await asyncio.sleep(0.05)
    raise RuntimeError(f"{page.url} still runs a script after {timeout} s")


async def timed(page, action, marker: str) -> float:
    """Seconds from `action` (a coroutine function) until the script run it caused ended, as
    the run counter after `marker` on the page shows."""
    await page.evaluate(ARM, marker)
    await action()
    return await page.evaluate("window.__rerun") / 1000


async def log_in(page, address: str, login: str, password: str, ready) -> None:
    """Opens the address and, where the login screen shows instead of `ready` (a locator of
    the page that the address gives), logs in there."""
    await page.goto(address)
    field = page.get_by_label("Identificação")
    await field.or_(ready).first.wait_for()
    if await field.count():
        await field.fill(login)
        await page.get_by_label("Senha").fill(password)
        await page.get_by_role("button", name="Entrar").click()
    await ready.first.wait_for()
    await wait_idle(page)


async def faults(page) -> list[str]:
    return await page.evaluate(FAULTS)


def chromium_path() -> str:
    import shutil

    found = shutil.which("chromium")
    if found is None:
        raise RuntimeError("the load bench needs the system's chromium")
    return found


def environment() -> dict:
    return dict(os.environ, PYTHONPATH=str(REPO / "app"))


class Runs:
    """The script runs of one page, counted from the messages the server sends it: a run
    starts with a new session message and ends with a finished one. A run that a newer one
    replaced may never send its end, so a page is running from a start to the next end."""

    def __init__(self, page):
        from streamlit.proto.ForwardMsg_pb2 import ForwardMsg

        self.page = page
        self.message = ForwardMsg
        self.success = (
            ForwardMsg.FINISHED_SUCCESSFULLY,
            ForwardMsg.FINISHED_FRAGMENT_RUN_SUCCESSFULLY,
        )
        self.started = self.finished = self.completed = 0
        self.running = False
        page.on("websocket", lambda socket: socket.on("framereceived", self._frame))

    def _frame(self, payload) -> None:
        if isinstance(payload, str):
            return
        message = self.message()
        message.ParseFromString(payload)
        kind = message.WhichOneof("type")
        if kind == "new_session":
            self.started += 1
            self.running = True
        elif kind == "script_finished":
            self.finished += 1
            self.completed += message.script_finished in self.success
            self.running = False

    async def settled(self, since: int, timeout: float = 60, settle: float = 0.2) -> None:
        """Until a run that started after `since` finished runs ended, and no other began for
        `settle` seconds."""
        deadline = time.monotonic() + timeout
        while self.finished <= since or self.running:
            if time.monotonic() > deadline:
                raise RuntimeError(
                    f"{self.page.url}: no run ended within {timeout} s"
                    f" ({self.started} begun, {self.finished} ended, {since} before)"
                )
            await asyncio.sleep(0.02)
        await self.quiet(settle, deadline)

    async def quiet(self, settle: float = 0.2, deadline: float | None = None) -> None:
        """Until no run has begun or been under way for `settle` seconds."""
        deadline = deadline or time.monotonic() + 60
        mark, since = self.started, time.monotonic()
        while time.monotonic() - since < settle or self.running:
            if self.started != mark or self.running:
                mark, since = self.started, time.monotonic()
            if time.monotonic() > deadline:
                raise RuntimeError(f"{self.page.url}: still running after 60 s")
            await asyncio.sleep(0.02)

    async def act(self, action) -> None:
        """Runs `action` (a coroutine function) that causes a script run, and waits for it."""
        before = self.finished
        await action()
        await self.settled(before)
