"""PostgreSQL stops and starts again under a running server: meanwhile pages and the API say so
plainly, and afterwards pages, the scheduler and the API work again with the same server."""

import re
import time

import httpx
import pytest
from harness import free_port

from .conftest import ui
from .fault_world import wait_for_answer

pytestmark = pytest.mark.browser

TRACEBACK = '[data-testid="stException"]'
LOST = "O banco de dados do sistema não responde. Tente de novo em instantes."


def run_task(api, mark):
    return httpx.post(
        f"{api}/api",
        content=f'{{"registra": {{"marca": "{mark}"}}}}',
        auth=("ana", "chave"),
        timeout=30,
    )


def health(base, answer, timeout=15):
    """Waits for the health address to give `answer` (status, text); False when it does not."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        response = httpx.get(f"{base}/_stcore/health", timeout=5)
        if (response.status_code, response.text) == answer:
            return True
        time.sleep(0.3)
    return False


def test_the_server_outlives_a_restart_of_its_database(world, homes, serve, fresh):
    user = world.user("ana", "dela", api_password="chave")
    task = world.task("registra", api=True)
    world.insert("tasks_security", tasks_id=task, users_id=user)
    world.schedule(task, "agenda", second="*/2")
    port = free_port()
    api = f"http://127.0.0.1:{port}"
    for key, value in {
        "sys_scheduler_start": "true",
        "sys_api_start": "true",
        "sys_api_host": "127.0.0.1",
        "sys_api_port": str(port),
    }.items():
        world.setting(key, value)
    qorva = serve(homes.new())
    page = fresh()
    ui.log_in(page, qorva.base, "ana", "dela")
    first = wait_for_answer(
        f"{api}/api", content='{"registra": {"marca": "antes"}}', auth=("ana", "chave")
    )
    assert first.status_code == 200
    assert world.wait_for_runs("agenda", 1)

    world.stop()
    page.goto(f"{qorva.base}/welcome")
    ui.settle(page)
    page.get_by_text(LOST).wait_for()
    assert page.locator(TRACEBACK).count() == 0
    ui.screenshot(page, "faults_database_down")
    page.goto(qorva.base)  # the entry page, which reads the settings before anything else
    ui.settle(page)
    page.get_by_text(LOST).wait_for()
    assert page.locator(TRACEBACK).count() == 0
    down = run_task(api, "durante")
    assert down.status_code == 503
    assert "banco de dados" in down.json()["detail"]
    # An outside database's outage leaves the health address ok: the browser asks it before it
    # connects, and the pages are what says the database does not answer.
    assert health(qorva.base, (200, "ok"))
    time.sleep(3)  # schedules come due while the database is away

    world.start()
    restarted = time.time()
    page.goto(f"{qorva.base}/welcome")  # the login is remembered in the database
    ui.settle(page)
    page.get_by_role("heading", name=re.compile("^Olá")).wait_for()
    assert page.locator(TRACEBACK).count() == 0
    assert run_task(api, "depois").status_code == 200
    assert [run["home"] for run in world.runs("depois")] == [str(homes.made[0])]
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        if any(run["at"].timestamp() > restarted for run in world.runs("agenda")):
            break
        time.sleep(0.5)
    else:
        raise AssertionError(f"no scheduled run after the restart:\n{qorva.output[-5000:]}")
    assert world.runs("durante") == []
    assert health(qorva.base, (200, "ok"))
    assert qorva.process.poll() is None


def test_an_open_dashboard_tab_outlives_a_restart_of_its_database(world, homes, serve, fresh):
    world.user("chefe", "dele")  # an installation with its super-administrator
    user = world.user("ana", "dela", type="user")
    dashboard = world.insert(
        "dashboard",
        name="Restrito",
        groupname="Geral",
        public=False,
        dashboardcode="st.button('De novo')\nst.write('conteúdo restrito')",
    )
    world.insert("dashboard_security", dashboard_id=dashboard, users_id=user)
    qorva = serve(homes.new())
    page = fresh()
    ui.log_in(page, qorva.base, "ana", "dela")
    page.goto(f"{qorva.base}/dash?dashboard_id={dashboard}")
    ui.settle(page)
    page.get_by_text("conteúdo restrito", exact=True).wait_for()

    world.stop()
    page.get_by_role("button", name="De novo").click()
    ui.settle(page)
    page.get_by_text(LOST).wait_for()
    assert page.locator(TRACEBACK).count() == 0
    assert page.get_by_text("conteúdo restrito", exact=True).count() == 0

    world.start()
    page.reload()
    ui.settle(page)
    # The login outlived the outage: the dashboard, not the login form.
    page.get_by_text("conteúdo restrito", exact=True).wait_for()
    assert page.get_by_label("Identificação").count() == 0


# a dashboard's part whose own rerun asks the access check first: how it is pressed
RERUN_ALONE = {
    "fragment": (
        "@st.fragment\ndef parte():\n    st.button('De novo')\n    st.write('parte', st.session_state.get('n', 0))\n"
        "parte()\nst.write('conteúdo restrito')",
        "De novo",
    ),
    "callback": (
        "def conta():\n    st.session_state['n'] = st.session_state.get('n', 0) + 1\n"
        "st.button('Conta', on_click=conta)\nst.write('conteúdo restrito')",
        "Conta",
    ),
}


@pytest.mark.parametrize("part", RERUN_ALONE)
def test_a_tab_pressed_while_its_database_is_down_says_so_and_then_works(
    world, homes, serve, fresh, part
):
    code, press = RERUN_ALONE[part]
    world.user("chefe", "dele")
    user = world.user("ana", "dela", type="user")
    dashboard = world.insert(
        "dashboard", name="Restrito", groupname="Geral", public=False, dashboardcode=code
    )
    world.insert("dashboard_security", dashboard_id=dashboard, users_id=user)
    qorva = serve(homes.new())
    page = fresh()
    ui.log_in(page, qorva.base, "ana", "dela")
    page.goto(f"{qorva.base}/dash?dashboard_id={dashboard}")
    ui.settle(page)
    page.get_by_text("conteúdo restrito", exact=True).wait_for()

    world.stop()
    page.get_by_role("button", name=press).click()
    ui.settle(page)
    page.get_by_text(LOST).wait_for()
    assert page.locator(TRACEBACK).count() == 0

    world.start()
    page.reload()
    ui.settle(page)
    page.get_by_role("button", name=press).click()
    ui.settle(page)
    page.get_by_text("conteúdo restrito", exact=True).wait_for()
    assert page.locator(TRACEBACK).count() == 0 and page.get_by_text(LOST).count() == 0
