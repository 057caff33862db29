"""A rerun of a published 30-widget dashboard on the real server, against the same dashboard
written by hand as a plain script on the same queries, served with the same settings; and that
script under the framework's default settings, for comparison.

A rerun is timed in Chromium, from the click on the dashboard's button to the end of the script
run the page reports, so the browser's share is in both figures. The servers run side by side.
Each comparison is measured in turns of its own, the order reversed every other turn, so that
neither side always follows the same page (a page's browser may still be drawing the charts of
the last rerun when the next one is clicked)."""

import json
import os
import shutil
import statistics
import sys
import tempfile
from contextlib import ExitStack, contextmanager
from pathlib import Path

from bench.load_browser import qorva_server, served

REPO = Path(__file__).resolve().parent.parent
APP = REPO / "app"
ROUNDS = 25
EXAMPLE_ROUNDS = 60  # its reruns are short, and its ratio has a narrow margin
WARM_UP = 5
LIMIT = 1.1
SALES_ROWS = 2000

SALES = (
    "select v.id, v.dia, v.produto, v.qtd, v.valor from bench_vendas v"
    " where v.loja_id = :loja order by v.id limit 200"
)
BY_DAY = (
    "select v.dia, sum(v.valor) as total, count(*) as vendas from bench_vendas v"
    " where v.loja_id = :loja group by v.dia order by v.dia"
)
BY_PRODUCT = (
    "select v.produto, sum(v.qtd) as qtd, sum(v.valor) as total from bench_vendas v"
    " where v.loja_id = :loja group by v.produto order by v.produto"
)

# (name, kind, parameters as the widget editor stores them, the same line written by hand)
WIDGETS = [
    ("lojas", "sql", {"sql": "select id, nome as label from bench_lojas order by id"}, None),
    (
        "loja",
        "selectbox",
        {"label": '"Loja"', "options": "DF:lojas", "format_func": "_DF_", "key": ""},
        "rotulos = make_label_map(lojas)\n"
        "loja = st.selectbox('Loja', lojas['id'].to_list(), format_func=lambda x: rotulos.get(x, str(x)), key='loja')",
    ),
    ("vendas", "sql", {"sql": SALES}, None),
    ("por_dia", "sql", {"sql": BY_DAY}, None),
    ("por_produto", "sql", {"sql": BY_PRODUCT}, None),
    ("titulo", "title", {"body": "'Vendas da loja'"}, "st.title('Vendas da loja')"),
    *[
        (
            f"m{i}",
            "metric",
            {"label": f'"{label}"', "value": value},
            f"st.metric(label={label!r}, value={value})",
        )
        for i, (label, value) in enumerate(
            [
                ("Vendas", "len(vendas)"),
                ("Total", "round(float(por_dia['total'].sum()), 2)"),
                ("Dias", "len(por_dia)"),
                ("Produtos", "len(por_produto)"),
                ("Quantidade", "int(por_produto['qtd'].sum())"),
                ("Maior venda", "round(float(vendas['valor'].max()), 2)"),
                ("Menor venda", "round(float(vendas['valor'].min()), 2)"),
                ("Média", "round(float(vendas['valor'].mean()), 2)"),
                ("Melhor dia", "str(por_dia.sort_values('total').iloc[-1]['dia'])"),
                ("Melhor produto", "str(por_produto.sort_values('total').iloc[-1]['produto'])"),
            ],
            1,
        )
    ],
    *[
        (
            f"g_{name}",
            "dataframe",
            {"data": name, "key": "", "height": ""},
            f"st.dataframe(data={name}, key='g_{name}')",
        )
        for name in ("vendas", "por_dia", "por_produto")
    ],
    *[
        (
            f"c{i}",
            kind,
            {"data": data, "x": f"'{x}'", "y": f"'{y}'"},
            f"st.{kind}(data={data}, x='{x}', y='{y}')",
        )
        for i, (kind, data, x, y) in enumerate(
            [
                ("bar_chart", "por_dia", "dia", "total"),
                ("line_chart", "por_dia", "dia", "vendas"),
                ("area_chart", "por_dia", "dia", "total"),
                ("bar_chart", "por_produto", "produto", "qtd"),
                ("scatter_chart", "vendas", "qtd", "valor"),
            ],
            1,
        )
    ],
    *[
        (f"nota{i}", "markdown", {"body": f"'Nota {i}'"}, f"st.markdown('Nota {i}')")
        for i in range(1, 6)
    ],
    (
        "recalcular",
        "button",
        {"label": '"Recalcular"', "key": ""},
        "st.button('Recalcular', key='recalcular')",
    ),
]


def plain_script() -> str:
    """The dashboard written by hand: the same queries through the same database layer."""
    lines = [
        "import streamlit as st",
        "from utils.library.common import make_label_map",
        "from utils.library.db import Db",
        "",
        "st.set_page_config(page_title='Bench', layout='wide')",
    ]
    for name, kind, parameters, line in WIDGETS:
        if kind == "sql":
            binds = "{'loja': loja}" if ":loja" in parameters["sql"] else "{}"
            lines.append(f"{name} = Db({parameters['sql']!r}, {binds}).execute()")
        else:
            lines.append(line)
    return "\n".join(lines) + "\n"


@contextmanager
def installation():
    """A home with an embedded PostgreSQL, migrated, that `qorva serve` uses as configured."""
    from qorva import database, migrate
    from qorva.embedded import EmbeddedPostgres
    from qorva.home import prepare

    with tempfile.TemporaryDirectory(prefix="qorva-bench-viewer-") as folder:
        home = prepare(Path(folder) / "home")
        server = EmbeddedPostgres(home.path)
        url = server.start()
        try:
            migrate.apply(url)
            text = database.as_text(url)
            entry = f"\n[connections.postgresql]\nurl = {json.dumps(text)}\n"
            home.secrets_file.write_text(home.secrets_file.read_text() + entry)
            yield home.path, text, Path(folder)
        finally:
            server.stop()


def publish_dashboard(name: str, widgets, public: bool = False, viewers=()) -> int:
    """A dashboard of these widgets, (name, kind, parameters as the widget editor stores them),
    open to `viewers` (user ids), and published as the widget editor publishes it."""
    import streamlit as st
    from utils.library import boardcodegen
    from utils.library.db import Db

    dashboard = int(
        Db(
            "insert into dashboard (name, groupname, public) values (:n, :n, :p) returning id",
            {"n": name, "p": public},
        ).execute()["id"][0]
    )
    for sequence, (widget, kind, parameters) in enumerate(widgets, 1):
        code = dict(parameters, pdatabase="postgresql") if kind == "sql" else parameters
        Db(
            "insert into dashboard_widget (dashboard_id, sequence, name, type, widgetcode, indent)"
            " values (:d, :s, :n, :t, :w, 0)",
            {"d": dashboard, "s": sequence, "n": widget, "t": kind, "w": json.dumps(code)},
        ).execute(result=False)
    for user in viewers:
        Db(
            "insert into dashboard_security (dashboard_id, users_id) values (:d, :u)",
            {"d": dashboard, "u": user},
        ).execute(result=False)
    st.session_state["user_data"] = {"id": 0, "type": "developer", "login": "bench"}
    try:
        boardcodegen.saveDashboardCode(dashboard, boardcodegen.gerarCodigoPython(dashid=dashboard))
    finally:
        st.session_state.pop("user_data", None)
    return dashboard


EXAMPLE = REPO / "examples" / "sales-dashboard.json"
EXAMPLE_LIMIT = 1.15  # against what a user would write without us
SHELL_LIMIT = 1.15  # against its widgets on our own layer, served our way

# The example's widgets written by hand, with the same button to rerun as the published copy.
EXAMPLE_SCRIPT = """
import streamlit as st
from st_aggrid import GridOptionsBuilder
from utils.library.boardcodegen import st_metric
from utils.library.db import Db
from utils.library.grid import AgGrid

st.set_page_config(page_title='Bench', layout='wide')
st.title("Vendas do trimestre")
filtros = st.columns(2)
loja = filtros[0].selectbox("Loja", ["Todas", "Centro", "Norte", "Sul"])
mes = filtros[1].selectbox("Mês", ["Todos", "2026-01", "2026-02", "2026-03"])
vendas = Db({sql!r}, {{"loja": loja, "mes": mes}}).execute()
cartoes = st.columns(3)
with cartoes[0]:
    st_metric(label="Total vendido (R$)", value="{{:,.2f}}".format(vendas["valor"].sum()),
              bgcolor="#e8f0fe", key="total")
with cartoes[1]:
    st_metric(label="Pedidos", value=str(int(vendas["pedidos"].sum())), bgcolor="#e6f4ea",
              key="pedidos")
with cartoes[2]:
    ticket = vendas["valor"].sum() / max(int(vendas["pedidos"].sum()), 1)
    st_metric(label="Ticket médio (R$)", value="{{:,.2f}}".format(ticket), bgcolor="#fef7e0",
              key="ticket")
por_mes = vendas.groupby(["mes", "loja"]).agg({{"valor": "sum"}}).reset_index()
st.bar_chart(data=por_mes, x="mes", y="valor", color="loja")
AgGrid(vendas, gridOptions=GridOptionsBuilder.from_dataframe(vendas).build(), height=300,
       key="tabela")
st.button("Recalcular", key="recalcular")
"""


# What a user's own script opens with: psycopg's pool, and a query that gives a frame. Numeric
# is read as float, as our reads give it.
PEER_PREAMBLE = """
import pandas as pd
import streamlit as st
from psycopg.types.numeric import FloatLoader
from psycopg_pool import ConnectionPool


def configure(connection):
    connection.adapters.register_loader("numeric", FloatLoader)


@st.cache_resource
def pool():
    return ConnectionPool({url!r}, min_size=1, max_size=4, configure=configure, open=True)


def query(sql, params):
    with pool().connection() as connection, connection.cursor() as cursor:
        cursor.execute(sql, params)
        return pd.DataFrame(cursor.fetchall(), columns=[c.name for c in cursor.description])

"""


# The example written as a user would without us: the framework, its grid add-on and psycopg's
# pool, the queries with the driver's own binds.
PEER_EXAMPLE = """
from st_aggrid import AgGrid, GridOptionsBuilder

st.set_page_config(page_title='Bench', layout='wide')
st.title("Vendas do trimestre")
filtros = st.columns(2)
loja = filtros[0].selectbox("Loja", ["Todas", "Centro", "Norte", "Sul"])
mes = filtros[1].selectbox("Mês", ["Todos", "2026-01", "2026-02", "2026-03"])
vendas = query({sql!r}, {{"loja": loja, "mes": mes}})
cartoes = st.columns(3)
cartoes[0].metric("Total vendido (R$)", "{{:,.2f}}".format(vendas["valor"].sum()))
cartoes[1].metric("Pedidos", str(int(vendas["pedidos"].sum())))
ticket = vendas["valor"].sum() / max(int(vendas["pedidos"].sum()), 1)
cartoes[2].metric("Ticket médio (R$)", "{{:,.2f}}".format(ticket))
por_mes = vendas.groupby(["mes", "loja"]).agg({{"valor": "sum"}}).reset_index()
st.bar_chart(data=por_mes, x="mes", y="valor", color="loja")
AgGrid(vendas, gridOptions=GridOptionsBuilder.from_dataframe(vendas).build(), height=300,
       key="tabela")
st.button("Recalcular", key="recalcular")
"""


def peer_folder(home: Path, folder: Path) -> Path:
    """A folder that holds the installation's server settings and nothing else of ours."""
    peer = folder / "peer"
    (peer / ".streamlit").mkdir(parents=True, exist_ok=True)
    shutil.copy(home / ".streamlit" / "config.toml", peer / ".streamlit" / "config.toml")
    return peer


def streamlit_run(script: Path, log: Path, pin: tuple, what: str):
    """The framework's own `streamlit run` of a script written as a user would, in its folder,
    with the installation's server settings and none of our start-up or environment."""
    command = [*pin, sys.executable, "-m", "streamlit", "run", str(script)]
    command += ["--server.headless", "true", "--browser.gatherUsageStats", "false"]
    command += ["--server.address", "127.0.0.1", "--server.port"]
    environment = {k: v for k, v in os.environ.items() if not k.startswith("QORVA_")}
    environment.pop("PYTHONPATH", None)
    return served(command, script.parent, environment, log, what)


def psycopg_address(url: str) -> str:
    """The system database's address as psycopg itself takes it."""
    from sqlalchemy.engine import make_url

    address = make_url(url).set(drivername="postgresql")
    return address.render_as_string(hide_password=False)


def publish_example() -> tuple[int, str]:
    """The README's example dashboard, its rows as the export file holds them, published open
    to all with a button to rerun it; and its widgets written by hand as a plain script."""
    from utils.library import boardcodegen
    from utils.library.db import Db

    dashboard, widgets = json.loads(EXAMPLE.read_text(encoding="utf-8"))
    dashboard_id = int(
        Db(
            "insert into dashboard (name, groupname, public) values (:n, :g, true) returning id",
            {"n": dashboard["name"], "g": dashboard["groupname"]},
        ).execute()["id"][0]
    )
    button = {"name": "recalcular", "type": "button", "sequence": len(widgets) + 1}
    button["widgetcode"] = json.dumps({"label": '"Recalcular"', "key": ""})
    columns = ("name", "type", "widgetcode", "sequence", "masterwidget", "masterwidgetindex")
    for widget in [*widgets, button]:
        values = {column: widget.get(column) for column in columns}
        Db(
            "insert into dashboard_widget (dashboard_id, indent, " + ", ".join(columns) + ")"
            " values (:dashboard_id, 0, " + ", ".join(f":{c}" for c in columns) + ")",
            {"dashboard_id": dashboard_id, **values},
        ).execute(result=False)
    import streamlit as st

    st.session_state["user_data"] = {"id": 0, "type": "developer", "login": "bench"}
    try:
        code = boardcodegen.gerarCodigoPython(dashid=dashboard_id)
        boardcodegen.saveDashboardCode(dashboard_id, code)
    finally:
        st.session_state.pop("user_data", None)
    sql = next(json.loads(w["widgetcode"])["sql"] for w in widgets if w["type"] == "sql")
    return dashboard_id, EXAMPLE_SCRIPT.format(sql=sql)


def peer_script(url: str) -> str:
    """The example's widgets written for the framework alone, on the same query."""
    _, widgets = json.loads(EXAMPLE.read_text(encoding="utf-8"))
    sql = next(json.loads(w["widgetcode"])["sql"] for w in widgets if w["type"] == "sql")
    sql = sql.replace("%", "%%").replace(":loja", "%(loja)s").replace(":mes", "%(mes)s")
    return (PEER_PREAMBLE + PEER_EXAMPLE).format(url=psycopg_address(url), sql=sql)


def seed_tables(home: Path, url: str) -> None:
    """The stores and their sales, in the installation's database."""
    os.environ["QORVA_DATABASE_URL"] = url
    os.environ["QORVA_HOME"] = str(home)
    os.chdir(home)
    from utils.library.db import Db

    Db(
        "create table bench_lojas (id integer primary key, nome varchar);"
        "insert into bench_lojas values (1, 'Centro'), (2, 'Norte');"
        "create table bench_vendas as select g as id, 1 + g % 2 as loja_id,"
        " date '2026-01-01' + g % 30 as dia, 'produto ' || g % 10 as produto,"
        f" 1 + g % 7 as qtd, (g * 3.7)::numeric(12, 2) as valor from generate_series(1, {SALES_ROWS}) g"
    ).execute(result=False)


def seed_and_publish(home: Path, url: str) -> int:
    """The tables, and the dashboard published."""
    seed_tables(home, url)
    widgets = [(name, kind, parameters) for name, kind, parameters, _ in WIDGETS]
    return publish_dashboard("Bench", widgets, public=True)


# Clicks the button and resolves with the milliseconds until the script run it caused ended.
RERUN = """
() => new Promise((resolve, reject) => {
  const app = document.querySelector('[data-testid="stApp"]');
  const button = [...document.querySelectorAll('button')].find(b => b.innerText.trim() === 'Recalcular');
  const start = performance.now();
  const watcher = new MutationObserver(records => {
    for (const record of records) {
      if (record.oldValue === 'running' && app.getAttribute('data-test-script-state') === 'notRunning') {
        watcher.disconnect();
        resolve(performance.now() - start);
        return;
      }
    }
  });
  watcher.observe(app, {attributes: true, attributeFilter: ['data-test-script-state'], attributeOldValue: true});
  setTimeout(() => { watcher.disconnect(); reject(new Error('no rerun')); }, 30000);
  button.click();
})
"""


# Calls window.__qorvaFinished, when set, as each message that ends a script run arrives from the
# server (a ForwardMsg whose field 6, script_finished, is present), before the page handles it.
FINISHED_HOOK = """
(() => {
  const Native = window.WebSocket;
  const varint = (bytes, at) => {
    let value = 0, shift = 0, byte;
    do { byte = bytes[at++]; value += (byte & 0x7f) * 2 ** shift; shift += 7; } while (byte & 0x80);
    return [value, at];
  };
  const finishes = (bytes) => {
    let at = 0;
    while (at < bytes.length) {
      let tag, size;
      [tag, at] = varint(bytes, at);
      if (tag >>> 3 === 6) return true;
      const wire = tag & 7;
      if (wire === 0) [, at] = varint(bytes, at);
      else if (wire === 1) at += 8;
      else if (wire === 5) at += 4;
      else if (wire === 2) { [size, at] = varint(bytes, at); at += size; }
      else return false;
    }
    return false;
  };
  window.WebSocket = function (...args) {
    const socket = new Native(...args);
    socket.addEventListener('message', (event) => {
      if (event.data instanceof ArrayBuffer && window.__qorvaFinished
          && finishes(new Uint8Array(event.data))) window.__qorvaFinished();
    });
    return socket;
  };
  Object.assign(window.WebSocket, Native);
  window.WebSocket.prototype = Native.prototype;
})();
"""


# Arms a watcher that resolves window.__rerun with the milliseconds from the next press of the
# pointer until the script run it causes ends; the press follows. The end is the page's run state
# going from "running" to "notRunning"; a run so short that the page never showed it running ends
# once its last message has been handled (in the first task after the next frame).
ARM_CHOICE = """
() => {
  const app = document.querySelector('[data-testid="stApp"]');
  const state = () => app.getAttribute('data-test-script-state');
  let start = null, running = false;
  document.addEventListener('pointerdown', () => { start = performance.now(); },
                            {capture: true, once: true});
  window.__rerun = new Promise((resolve, reject) => {
    let settled = false;
    const end = () => {
      if (settled) return;
      settled = true;
      watcher.disconnect();
      window.__qorvaFinished = null;
      resolve(performance.now() - start);
    };
    const watcher = new MutationObserver(records => {
      for (const record of records) {
        if (start !== null && state() === 'running') running = true;
        if (start !== null && record.oldValue === 'running' && state() === 'notRunning') {
          end();
          return;
        }
      }
    });
    watcher.observe(app, {attributes: true, attributeFilter: ['data-test-script-state'],
                          attributeOldValue: true});
    window.__qorvaFinished = () => {
      if (start === null) return;
      requestAnimationFrame(() => setTimeout(() => {
        if (!running && state() === 'notRunning') end();
      }, 0));
    };
    setTimeout(() => { watcher.disconnect(); reject(new Error('no rerun')); }, 30000);
  });
}
"""
STORES = ("Centro", "Norte")  # chosen in turn, so that every choice changes the value


def choose_store(page) -> float:
    """A rerun caused by choosing another "Loja": the list is opened first, outside the time."""
    page.wait_for_timeout(150)
    store = STORES[1] if page.__dict__.get("qorva_store") == STORES[0] else STORES[0]
    page.__dict__["qorva_store"] = store
    page.get_by_test_id("stSelectbox").filter(has_text="Loja").locator("input").click()
    option = page.get_by_role("option", name=store, exact=True)
    option.wait_for()
    page.evaluate(ARM_CHOICE)
    option.click()
    return page.evaluate("() => window.__rerun") / 1000


def cores() -> str:
    """The cores every server of this bench is pinned to: QORVA_BENCH_CORES ("2,3"), or the
    last two this process may use."""
    chosen = os.environ.get("QORVA_BENCH_CORES")
    if chosen:
        return chosen
    return ",".join(str(core) for core in sorted(os.sched_getaffinity(0))[-2:])


def core_set(text: str) -> set[int]:
    """The cores of a list as taskset takes it ("2,3", "4-12")."""
    found = set()
    for part in text.split(","):
        first, _, last = part.strip().partition("-")
        found.update(range(int(first), int(last or first) + 1))
    return found


def browser_cores() -> str:
    """The cores Chromium is pinned to, the same for both sides of every comparison:
    QORVA_BENCH_BROWSER_CORES, or those this process may use that the servers are not pinned
    to, so that drawing one side's page takes no processor from its server (the servers' own
    cores when there are no others)."""
    chosen = os.environ.get("QORVA_BENCH_BROWSER_CORES")
    if chosen:
        return chosen
    free = set(os.sched_getaffinity(0)) - core_set(cores())
    return ",".join(str(core) for core in sorted(free)) or cores()


def pinned_chromium(folder: Path, what: str) -> str:
    """A launcher, written into `folder`, of the system's chromium pinned to browser_cores()."""
    chromium = shutil.which("chromium")
    if chromium is None:
        raise RuntimeError(f"the {what} bench needs the system's chromium")
    launcher = folder / "chromium"
    launcher.write_text(f'#!/bin/sh\nexec taskset -c {browser_cores()} "{chromium}" "$@"\n')
    launcher.chmod(0o755)
    return str(launcher)


def open_page(browser, address):
    page = browser.new_page(viewport={"width": 1366, "height": 900})
    page.add_init_script(FINISHED_HOOK)
    page.goto(address)
    page.get_by_role("button", name="Recalcular").wait_for(timeout=60_000)
    page.wait_for_timeout(1000)
    return page


def rerun(page) -> float:
    page.wait_for_timeout(150)
    return page.evaluate(RERUN) / 1000


def in_turns(pages: dict, rounds: int, action=rerun) -> dict[str, float]:
    """The median rerun of each page over `rounds` turns, after a warm-up; each turn reruns
    every page once (by `action`), in the opposite order to the turn before."""
    names = list(pages)
    for name in names:
        for _ in range(WARM_UP):
            action(pages[name])
    times = {name: [] for name in names}
    for turn in range(rounds):
        for name in names if turn % 2 == 0 else reversed(names):
            times[name].append(action(pages[name]))
    return {name: statistics.median(values) for name, values in times.items()}


def run():
    from playwright.sync_api import sync_playwright

    from bench.__main__ import Measure

    pin = ("taskset", "-c", cores())
    with installation() as (home, url, folder), ExitStack() as servers:
        chromium = pinned_chromium(folder, "viewer")
        dashboard = seed_and_publish(home, url)
        example, example_script = publish_example()
        script = folder / "plain_dashboard.py"
        script.write_text(plain_script())
        example_file = folder / "plain_example.py"
        example_file.write_text(example_script)
        defaults = folder / "defaults"  # no settings file: the framework's own
        defaults.mkdir()
        peer_file = peer_folder(home, folder) / "peer_example.py"
        peer_file.write_text(peer_script(url))
        env = dict(os.environ, PYTHONPATH=str(APP), QORVA_DATABASE_URL=url)
        python = sys.executable
        ours, _ = servers.enter_context(qorva_server(home, env, folder / "ours.log", pin))
        serve_script = [*pin, python, "-m", "bench.serve_script", str(home)]
        same, _ = servers.enter_context(
            served([*serve_script, str(script)], REPO, env, folder / "same.log", "the script")
        )
        by_hand, _ = servers.enter_context(
            served([*serve_script, str(example_file)], REPO, env, folder / "hand.log", "example")
        )
        framework_run = [*pin, python, "-m", "streamlit", "run"]
        options = ["--server.headless", "true", "--browser.gatherUsageStats", "false"]
        options += ["--server.address", "127.0.0.1", "--server.port"]
        default, _ = servers.enter_context(
            served(
                [*framework_run, str(script), *options],
                defaults,
                env,
                folder / "default.log",
                "the plain script",
            )
        )
        by_user, _ = servers.enter_context(
            streamlit_run(peer_file, folder / "peer.log", pin, "the hand-written example")
        )
        addresses = {
            "ours": f"{ours}/dash?dashboard_id={dashboard}",
            "same": same,
            "default": default,
            "example": f"{ours}/dash?dashboard_id={example}",
            "by hand": by_hand,
            "by a user": by_user,
        }
        with sync_playwright() as playwright:
            browser = playwright.chromium.launch(executable_path=chromium, args=["--no-sandbox"])
            pages = {name: open_page(browser, address) for name, address in addresses.items()}
            median = in_turns(
                {name: pages[name] for name in ("example", "by a user")},
                EXAMPLE_ROUNDS,
                choose_store,
            )
            chosen = median.pop("example")
            median |= in_turns(
                {name: pages[name] for name in ("example", "by hand")}, EXAMPLE_ROUNDS
            )
            median |= in_turns({name: pages[name] for name in ("ours", "same", "default")}, ROUNDS)
            browser.close()
    return [
        Measure(
            'rerun of the README\'s example dashboard, a "Loja" chosen',
            chosen,
            median["by a user"],
            "the same by hand: psycopg pool, st_aggrid, st.metric",
            EXAMPLE_LIMIT,
        ),
        Measure(
            "the viewer's shell: the example's rerun",
            median["example"],
            median["by hand"],
            "its widgets on our Db, grid and start-up",
            SHELL_LIMIT,
        ),
        Measure(
            f"rerun of a published {len(WIDGETS)}-widget dashboard",
            median["ours"],
            median["same"],
            "plain script",
            LIMIT,
        ),
        Measure(
            "the plain script under the framework's defaults",
            median["default"],
            median["same"],
            "plain script",
            float("inf"),
        ),
    ]
