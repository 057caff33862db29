"""A connection killed in the middle of a publication, an import, a grant save or a widget move
leaves all of it or none; the same server then does the whole of it.

The kill is not left to timing: a trigger of the test's own makes the server's transaction wait
on an advisory lock that the test holds, at a chosen row change past the first statements; the
test finds that waiting backend and terminates it.
"""

import json
import re
import time
from collections.abc import Callable
from contextlib import contextmanager
from dataclasses import dataclass

import pytest

from .conftest import ui

pytestmark = pytest.mark.browser

LOST = "O banco de dados do sistema não responde. Tente de novo em instantes."
LOCK = 0x51_0F_A1  # an advisory lock key of these tests

HOLD = """
create or replace function fault_hold() returns trigger language plpgsql as $$
declare
    seen integer := coalesce(nullif(current_setting('fault.seen', true), ''), '0')::integer + 1;
begin
    perform set_config('fault.seen', seen::text, true);
    if seen >= tg_argv[0]::integer then
        perform pg_advisory_xact_lock(tg_argv[1]::bigint);
    end if;
    return coalesce(new, old);
end $$
"""


@contextmanager
def cut_at(world, table: str, change: int):
    """Within the block, the `change`-th row change of `table` in a transaction waits; `cut()`
    waits for it to wait, then terminates that backend."""
    world.run(HOLD)
    world.run(
        f"create trigger fault_hold before insert or update or delete on {table} "
        f"for each row execute function fault_hold('{change}', '{LOCK}')"
    )
    holder = world.connect()
    holder.execute("select pg_advisory_lock(%s)", (LOCK,))

    def cut():
        deadline = time.monotonic() + 30
        waiting = (
            "select pid from pg_locks where locktype = 'advisory' and objid = %s and not granted"
        )
        while not (pids := [row["pid"] for row in world.rows(waiting, LOCK)]):
            assert time.monotonic() < deadline, (
                f"no transaction came to row change {change} of {table}: fewer changes, "
                "or not in one transaction"
            )
            time.sleep(0.05)
        assert world.value("select pg_terminate_backend(%s)", pids[0]) is True
        while world.rows("select 1 from pg_stat_activity where pid = %s", pids[0]):
            time.sleep(0.05)

    try:
        yield cut
    finally:
        holder.close()
        world.run(f"drop trigger if exists fault_hold on {table}")


# -- the page -------------------------------------------------------------------------------------


def open_page(page, base, address):
    page.goto(f"{base}/{address}")
    ui.settle(page)


def grid_row(page, name):
    grid = page.frame_locator(ui.GRID).first
    return grid.locator(".ag-center-cols-container .ag-row").filter(has_text=name).first


def tick(page, name):
    row = grid_row(page, name)
    if "ag-row-selected" not in (row.get_attribute("class") or ""):
        row.locator(".ag-selection-checkbox").click()
        ui.settle(page)


def icon_button(page, icon, within=None):
    place = page.locator(within) if within else page
    # A button with a help text is drawn twice, once hidden to measure it.
    return place.locator("button:visible").filter(has_text=re.compile(f"^{icon}$"))


def keyed(page, key):
    return page.locator(ui.key(key)).first


# -- the operations -------------------------------------------------------------------------------


@dataclass
class Operation:
    """An operation a person starts in the browser, and what it stores."""

    table: str  # where the kill waits
    change: int  # at which row change of it, in the operation's transaction
    prepare: Callable  # (world) -> what the steps and the state need
    reach: Callable  # (page, base, made): up to the last step
    act: Callable  # (page, base, made): the last step
    state: Callable  # (world, made) -> what the operation changes
    done: object  # the state once it is done


def dashboard_with(world, *names, **columns):
    dashboard = world.insert(
        "dashboard", groupname="G", name=columns.pop("name", "Painel"), **columns
    )
    for sequence, name in enumerate(names, start=1):
        world.insert(
            "dashboard_widget",
            dashboard_id=dashboard,
            name=name,
            type="text_input",
            sequence=sequence,
            widgetcode="{}",
            editing=True,
        )
    return dashboard


def widgets(world, dashboard):
    rows = world.rows(
        "select name from dashboard_widget where dashboard_id = %s order by sequence, id", dashboard
    )
    return [row["name"] for row in rows]


def publication(world, dashboard):
    return world.rows(
        "select d.dashboardcode is not null as published,"
        " (select count(*) from dashboard_savepoints s where s.dashboard_id = d.id) as points,"
        " (select count(*) from dashboard_savepoints_widget w where w.dashboard_id = d.id) as rows,"
        " (select bool_or(editing) from dashboard_widget w where w.dashboard_id = d.id) as editing"
        " from dashboard d where d.id = %s",
        dashboard,
    )[0]


def grantees(world, dashboard):
    rows = world.rows(
        "select u.login from dashboard_security s join users u on u.id = s.users_id "
        "where s.dashboard_id = %s order by u.login",
        dashboard,
    )
    return [row["login"] for row in rows]


def move_to_first(page, base, dashboard):
    open_page(page, base, f"widget_studio?id={dashboard}")
    tick(page, "quarto")
    icon_button(page, "format_list_numbered").click()
    ui.settle(page)
    field = page.locator('[role="dialog"]').get_by_label("New sequence", exact=True)
    field.fill("1")
    field.press("Enter")
    ui.settle(page)


def change_grants(page, base, dashboard):
    open_page(page, base, "board_console")
    tick(page, "Painel")
    page.get_by_role("tab", name="Usuários").click()
    panel = page.get_by_role("tabpanel")
    panel.get_by_role("button", name="Remove ana").click()
    ui.settle(page)
    panel.get_by_role("combobox", name="Usuários", exact=True).click()
    page.get_by_role("option", name="bia", exact=True).click()
    page.keyboard.press("Escape")
    ui.settle(page)


IMPORTED = [
    {"groupname": "G", "name": "Novo", "publicid": "P1"},
    [
        {"name": name, "type": "text_input", "sequence": n, "widgetcode": "{}"}
        for n, name in enumerate(("x", "y", "z"), start=1)
    ],
]


def upload(page, base, _dashboard):
    chooser = page.locator('[data-testid="stSidebar"] input[type="file"]')
    chooser.set_input_files(
        files=[
            {
                "name": "painel.json",
                "mimeType": "application/json",
                "buffer": json.dumps(IMPORTED).encode(),
            }
        ]
    )


OPERATIONS = {
    # Past the dashboard's code, its save point and the snapshots, at the unpublished marks.
    "publish": Operation(
        table="dashboard_widget",
        change=1,
        prepare=lambda world: dashboard_with(world, "nome", "cidade"),
        reach=lambda page, base, dashboard: open_page(page, base, f"widget_studio?id={dashboard}"),
        act=lambda page, base, dashboard: keyed(page, "salvar_codigo").click(),
        state=publication,
        done={"published": True, "points": 1, "rows": 2, "editing": False},
    ),
    # Past the room made for the widget (four rows), at its own new place.
    "widget move": Operation(
        table="dashboard_widget",
        change=5,
        prepare=lambda world: dashboard_with(world, "primeiro", "segundo", "terceiro", "quarto"),
        reach=move_to_first,
        act=lambda page, base, dashboard: icon_button(page, "save", '[role="dialog"]').click(),
        state=widgets,
        done=["quarto", "primeiro", "segundo", "terceiro"],
    ),
    # Past the removed grant, at the added one.
    "grant save": Operation(
        table="dashboard_security",
        change=2,
        prepare=lambda world: grant_to_ana(world),
        reach=change_grants,
        act=lambda page, base, dashboard: keyed(page, "btn_SalvarUsuariosDashboard").click(),
        state=grantees,
        done=["bia"],
    ),
    # Past the dashboard's new values and its old widgets deleted, at the first new widget.
    "import": Operation(
        table="dashboard_widget",
        change=3,
        prepare=lambda world: dashboard_with(world, "a", "b", name="Antigo", publicid="P1"),
        reach=lambda page, base, dashboard: open_page(page, base, "board_console"),
        act=upload,
        state=lambda world, dashboard: (
            world.value("select name from dashboard where id = %s", dashboard),
            widgets(world, dashboard),
            world.value("select count(*) from dashboard"),
        ),
        done=("Novo", ["x", "y", "z"], 1),
    ),
}


def grant_to_ana(world):
    dashboard = dashboard_with(world, "nome")
    world.insert(
        "dashboard_security", dashboard_id=dashboard, users_id=world.user("ana", "a", "user")
    )
    world.user("bia", "b", "user")
    return dashboard


@pytest.mark.parametrize("name", list(OPERATIONS))
def test_a_connection_cut_midway_leaves_nothing_and_the_next_try_does_it_all(
    world, homes, serve, wide, name
):
    operation = OPERATIONS[name]
    me = world.user("superadmin", "raiz")
    world.setting(f"sys_editor_slider_position_{me}", "60")  # the editor's grid shows whole
    made = operation.prepare(world)
    before = operation.state(world, made)
    qorva = serve(homes.new())
    page = wide()
    ui.log_in(page, qorva.base, "superadmin", "raiz")

    operation.reach(page, qorva.base, made)
    with cut_at(world, operation.table, operation.change) as cut:
        operation.act(page, qorva.base, made)
        cut()
    ui.settle(page)
    page.get_by_text(LOST).wait_for()
    assert page.locator('[data-testid="stException"]').count() == 0
    assert operation.state(world, made) == before

    operation.reach(page, qorva.base, made)
    operation.act(page, qorva.base, made)
    ui.settle(page)
    assert page.locator('[data-testid="stException"]').count() == 0
    assert operation.state(world, made) == operation.done
    assert qorva.process.poll() is None
