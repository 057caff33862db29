"""Helpers for the browser journeys: waiting for the framework, keeping screenshots, and the
steps every journey takes: signing in, choosing grid rows, finding buttons and dialogs."""

import os
import re
import time
from pathlib import Path

from playwright.sync_api import Page, expect

SCREENSHOTS = Path(__file__).resolve().parents[2] / "build" / "screenshots"

# How long every journey's `expect` waits for what it looks for: a first run, or a sign-in and
# the run after it, takes longer than Playwright's 5 s on a loaded machine. Set once here, for
# every worker: a module that set it would set it for every test its worker runs after it.
expect.set_options(timeout=20_000)


def slowness() -> float:
    """How many times longer than on an idle machine a component takes to report now: the load
    per core on the cores this process may use, from 1 to 4. A grid's selection or an editor's
    text comes from a frame of its own, after the run that drew it; on a busy machine (the
    suite's workers side by side, or a run pinned to two cores) it comes later, and a fixed
    pause misses it. Work on other cores does not count: the machine's load is weighed by the
    share of its busy time spent on ours."""
    cores = os.sched_getaffinity(0)
    return min(4.0, max(1.0, os.getloadavg()[0] * _busy_share(cores) / (len(cores) or 1)))


_last_times: tuple[float, int, int] | None = None
_last_share: float | None = None


def _busy_share(cores: set[int]) -> float:
    """The share of the machine's busy processor time spent on `cores`, over the last seconds."""
    global _last_times, _last_share
    ours = every = 0
    with open("/proc/stat") as stat:
        for line in stat:
            if line.startswith("cpu") and line[3].isdigit():
                name, *ticks = line.split()
                busy = sum(int(t) for t in ticks[:8]) - int(ticks[3]) - int(ticks[4])
                every += busy
                ours += busy if int(name[3:]) in cores else 0
    now = time.monotonic()
    if _last_times is None:
        _last_times, share = (now, ours, every), ours / every if every else 1.0
        return share
    then, ours_then, every_then = _last_times
    if now - then >= 1 or _last_share is None:
        spent = every - every_then
        _last_share = (
            (ours - ours_then) / spent if spent > 0 else len(cores) / (os.cpu_count() or 1)
        )
        if now - then >= 5:
            _last_times = (now, ours, every)
    return _last_share


def wait_idle(page: Page, timeout: float = 30, settle: float = 0.3) -> None:
    """Waits until no script run is under way nor asked for (a press just made asks for one that
    the server may not have begun yet), and none has started for `settle` seconds (longer on a
    busy machine)."""
    app = page.locator('[data-testid="stApp"]')
    settle *= slowness()
    deadline = time.monotonic() + timeout
    quiet_since = None
    while time.monotonic() < deadline:
        state = app.get_attribute("data-test-script-state") if app.count() else None
        if state == "notRunning" and not run_asked(page):
            quiet_since = quiet_since or time.monotonic()
            if time.monotonic() - quiet_since >= settle:
                return
        else:
            quiet_since = None
        page.wait_for_timeout(50)
    raise AssertionError(f"the page still runs a script after {timeout} s")


def watch_runs(page: Page) -> None:
    """Follows, from the messages between the page and the server, the script runs of this page
    (whole or a fragment's): how many have ended, and whether one that a press asked for has not
    ended yet. The page's own run state says nothing of a run the server has not begun, and
    may never show a quick run, whose start and end reach it together.
    Called for every page as it is made, before it connects."""
    from streamlit.proto.BackMsg_pb2 import BackMsg
    from streamlit.proto.ForwardMsg_pb2 import ForwardMsg

    page.runs_ended = 0
    page.run_asked = False
    page.asked_at = page.heard_at = 0.0

    def sent(payload) -> None:
        if not isinstance(payload, bytes):
            return
        message = BackMsg.FromString(payload)
        # A timed fragment's tick is no one's press: a page that ticks would never be idle.
        if message.HasField("rerun_script") and not message.rerun_script.is_auto_rerun:
            page.run_asked, page.asked_at = True, time.monotonic()

    def received(payload) -> None:
        page.heard_at = time.monotonic()
        if isinstance(payload, bytes) and ForwardMsg.FromString(payload).HasField(
            "script_finished"
        ):
            page.runs_ended += 1
            page.run_asked = False

    def connected(socket) -> None:
        page.run_asked = False  # what an earlier connection asked for ended with it
        socket.on("framesent", sent)
        socket.on("framereceived", received)
        socket.on("close", lambda _: setattr(page, "run_asked", False))

    page.on("websocket", connected)


UNANSWERED = 10  # seconds of silence after which the server will not run what a press asked


def run_asked(page: Page) -> bool:
    """Whether a press asked for a run that has not ended, and the server still answers: one
    that has said nothing since (a session it ended) runs nothing more."""
    if not getattr(page, "run_asked", False):
        return False
    return page.heard_at > page.asked_at or time.monotonic() - page.asked_at < UNANSWERED


def press(page: Page, target, timeout: float = 30) -> None:
    """Clicks `target` and waits for the run that the click starts to end, then for the page to
    settle. Right after a click the page still says that nothing runs until the server has
    begun the run, which on a busy machine takes longer than `wait_idle`'s quiet window: alone,
    it would look too early."""
    ended = page.runs_ended
    target.click()
    deadline = time.monotonic() + timeout
    while page.runs_ended == ended:
        assert time.monotonic() < deadline, f"the press started no run in {timeout} s"
        page.wait_for_timeout(50)
    wait_idle(page, timeout)


def screenshot(page: Page, name: str) -> Path:
    """Saves build/screenshots/<name>.png, for a person to look at."""
    SCREENSHOTS.mkdir(parents=True, exist_ok=True)
    path = SCREENSHOTS / f"{name}.png"
    page.screenshot(path=str(path), full_page=True)
    return path


# -- what the journeys do on every page ----------------------------------------------------------

GRID = 'iframe[title="st_aggrid.AgGrid.agGrid"]'
ACE = 'iframe[title="streamlit_ace.streamlit_ace"]'


def key(name: str) -> str:
    """The visible button of the element with this key."""
    return f'[class~="st-key-{name}"] button >> visible=true'


def dialog(page: Page):
    return page.locator('[role="dialog"]')


def settle(page: Page, pause: int = 400) -> None:
    """Waits for the script run, gives the components time to report (a grid its selection, an
    editor its text), and waits for the run that starts. The pause grows with the machine's
    load."""
    wait_idle(page)
    page.wait_for_timeout(pause * slowness())
    wait_idle(page)


def press_and_see(page: Page, button, text: str) -> None:
    """Presses `button`, waits for `text` and then for the run to end. A toast lasts four seconds
    from the moment the run shows it, which may be early in a long run: looked for only once the
    run has ended, on a slow machine it is already gone."""
    button.click()
    page.get_by_text(text).first.wait_for()
    settle(page)


def sign_in(page: Page, login: str, password: str) -> None:
    """Signs in on the login form the page shows, and waits until the form has gone, the browser
    holds the login's cookie and the page has settled (the sign-in may run the page twice)."""
    form = page.get_by_label("Identificação")
    form.fill(login)
    page.get_by_label("Senha").fill(password)
    press(page, page.get_by_role("button", name="Entrar"))
    form.wait_for(state="detached")
    # The page posts for its login cookie once drawn; a reload before the answer would find none.
    deadline = time.monotonic() + 10
    while not any(c["name"] == "qorva_login" for c in page.context.cookies()):
        assert time.monotonic() < deadline, "the server set no login cookie"
        page.wait_for_timeout(100)
    wait_idle(page)


def log_in(page: Page, base: str, login: str, password: str) -> None:
    """Signs in on the entry page's form and waits for the welcome."""
    page.goto(base)
    wait_idle(page)
    sign_in(page, login, password)
    page.get_by_role("heading", name=re.compile("^Olá")).wait_for()


def grid_rows(page: Page, grid: int = 0):
    """The rows drawn in the page's `grid`-th grid."""
    return page.frame_locator(GRID).nth(grid).locator(".ag-center-cols-container .ag-row")


def choose(page: Page, text: str, grid: int = 0) -> None:
    """Selects the grid's row that holds `text` (ticks its box unless it is selected)."""
    rows = grid_rows(page, grid)
    rows.first.wait_for()
    row = rows.filter(has_text=text)
    if "ag-row-selected" not in (row.get_attribute("class") or ""):
        row.locator(".ag-selection-checkbox").click()
    settle(page)


def open_history(page: Page):
    """Opens the save point history from the side bar and chooses the newest save point (the
    first row's marker); gives the dialog."""
    press(page, page.locator('[data-testid="stSidebar"] button', has_text="timeline"))
    settle(page)
    history = dialog(page)
    table = history.locator('[data-testid="stDataFrame"]')
    table.wait_for()
    box = table.bounding_box()
    page.mouse.click(box["x"] + 18, box["y"] + 35 + 17)
    settle(page)
    return history


def type_code(page: Page, text: str, editor: int = 0) -> None:
    """Replaces the text of the dialog's `editor`-th code editor, and waits for the editor to
    report it (it does after a short pause)."""
    frame = dialog(page).frame_locator(ACE).nth(editor)
    frame.locator(".ace_content").click()
    page.keyboard.press("Control+A")
    page.keyboard.press("Delete")
    page.keyboard.insert_text(text)
    page.wait_for_timeout(600)


def retype(page: Page, text: str, editor: int = 0, within=None, at_end=False) -> None:
    """Replaces the text of a code editor (the dialog's unless `within` is given), or adds a
    line at its end, as a user types; does not wait for the editor to report it."""
    place = within if within is not None else dialog(page)
    place.frame_locator(ACE).nth(editor).locator(".ace_content").first.click()
    if at_end:
        page.keyboard.press("Control+End")
        text = "\n" + text
    else:
        page.keyboard.press("Control+A")
        page.keyboard.press("Delete")
    page.keyboard.type(text, delay=5)


def open_row_editor(page: Page, address: str, row: str) -> None:
    """Opens the page, selects the row that holds `row` and opens its editor."""
    page.goto(address)
    settle(page)
    choose(page, row)
    press(page, page.locator(key("btn_edit")))
    settle(page)
