"""Two servers on one external PostgreSQL, the second with `.notask`: what a person does on one
holds on the other, and a schedule fires once, on the server that runs the scheduler."""

import time
from datetime import datetime, timedelta

import pytest

from .conftest import ui

pytestmark = pytest.mark.browser


def visit(page, address):
    page.goto(address)
    ui.settle(page)
    assert page.locator('[data-testid="stException"]').count() == 0


def publish(page, base, dashboard):
    visit(page, f"{base}/widget_studio?id={dashboard}")
    ui.press_and_see(page, page.locator(".st-key-salvar_codigo button").first, "Salvo")


def test_two_servers_share_logins_publications_settings_and_one_scheduler(
    world, homes, serve, fresh
):
    world.user("ana", "dela")
    dashboard = world.insert("dashboard", groupname="G", name="Painel")
    widget = world.insert(
        "dashboard_widget",
        dashboard_id=dashboard,
        name="oi",
        type="markdown",
        sequence=1,
        widgetcode='{"body": "\'versão 1\'"}',
    )
    # One moment, far enough ahead for both servers to be up.
    at = (datetime.now() + timedelta(seconds=45)).replace(microsecond=0)
    moment = {
        field: str(getattr(at, field))
        for field in ("year", "month", "day", "hour", "minute", "second")
    }
    world.schedule(world.task("registra"), "uma vez", **moment)
    world.setting("sys_scheduler_start", "true")
    first, second = homes.new(), homes.new(notask=True)
    a, b = serve(first), serve(second)

    on_a = fresh()
    on_b = on_a.context.new_page()  # the same browser: the cookie goes to both, as behind a proxy
    ui.log_in(on_a, a.base, "ana", "dela")
    visit(on_b, f"{b.base}/welcome")
    on_b.get_by_role("heading", name="Olá, ana").wait_for()

    publish(on_a, a.base, dashboard)
    visit(on_b, f"{b.base}/dash?dashboard_id={dashboard}")
    on_b.get_by_text("versão 1").wait_for()
    world.run(
        "update dashboard_widget set widgetcode = %s where id = %s",
        '{"body": "\'versão 2\'"}',
        widget,
    )
    publish(on_a, a.base, dashboard)
    visit(on_b, f"{b.base}/dash?dashboard_id={dashboard}")
    on_b.get_by_text("versão 2").wait_for()
    assert on_b.get_by_text("versão 1").count() == 0

    visit(on_a, f"{a.base}/settings")
    editor = on_a.frame_locator(ui.ACE).nth(1)  # the welcome snippet
    editor.locator(".ace_content").click()
    on_a.keyboard.press("Control+A")
    on_a.keyboard.press("Delete")
    on_a.keyboard.insert_text('st.info("Aviso escrito no primeiro servidor")')
    on_a.wait_for_timeout(800)
    on_a.get_by_role("button", name="Salvar").click()
    ui.settle(on_a)
    visit(on_b, f"{b.base}/welcome")
    on_b.get_by_text("Aviso escrito no primeiro servidor").wait_for()
    ui.screenshot(on_b, "faults_second_server_welcome")

    while datetime.now() < at + timedelta(seconds=5):
        time.sleep(0.5)
    runs = world.runs("uma vez")
    assert [run["home"] for run in runs] == [str(first)], (a.output, b.output)
    assert "Iniciando scheduler" in a.output
    assert "Iniciando scheduler" not in b.output
