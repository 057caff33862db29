"""Published dashboards of 10, 100 and 300 widgets, each against the same widgets written by
hand as a user would without us: psycopg's pool, the framework's own calls, served by
`streamlit run` with the installation's server settings.

A rerun is started by choosing another "Loja" in Chromium and timed from the press to the end of
the script run, with every server pinned to the same cores and the order of each pair
alternated, as the viewer bench does."""

from contextlib import ExitStack

from bench.bench_viewer import (
    PEER_PREAMBLE,
    STORES,
    choose_store,
    cores,
    in_turns,
    installation,
    open_page,
    peer_folder,
    pinned_chromium,
    psycopg_address,
    publish_dashboard,
    seed_tables,
    streamlit_run,
)
from bench.load_browser import qorva_server

SIZES = (10, 100, 300)
ROUNDS = {10: 30, 100: 16, 300: 8}
LIMITS = {10: 1.25, 100: 1.10, 300: 1.15}

SALES = (
    "select v.id, v.dia, v.produto, v.qtd, v.valor from bench_vendas v"
    " where v.loja_id = :loja order by v.id limit 200"
)
BY_DAY = (
    "select v.dia, sum(v.valor) as total, count(*) as vendas from bench_vendas v"
    " where v.loja_id = :loja group by v.dia order by v.dia"
)
STORE_LIST = "select id, nome as label from bench_lojas order by id"


def _sql(name: str, sql: str):
    return (name, "sql", {"sql": sql}, None)


def _metric(name: str, label: str, value: str):
    return (
        name,
        "metric",
        {"label": f'"{label}"', "value": value},
        f"st.metric(label={label!r}, value={value})",
    )


def _chart(name: str, kind: str, data: str, x: str, y: str):
    return (
        name,
        kind,
        {"data": data, "x": f"'{x}'", "y": f"'{y}'"},
        f"st.{kind}(data={data}, x='{x}', y='{y}')",
    )


def _block(k: int) -> list:
    """Ten widgets: two sources of the chosen store and what shows them."""
    sales, by_day = f"vendas_{k}", f"por_dia_{k}"
    return [
        _sql(sales, SALES),
        _metric(f"vendas_n_{k}", f"Vendas {k}", f"len({sales})"),
        _metric(f"maior_{k}", f"Maior venda {k}", f"round(float({sales}['valor'].max()), 2)"),
        (f"nota_{k}", "markdown", {"body": f"'Nota {k}'"}, f"st.markdown('Nota {k}')"),
        (
            f"g_{sales}",
            "dataframe",
            {"data": sales, "key": "", "height": ""},
            f"st.dataframe(data={sales}, key='g_{sales}')",
        ),
        _sql(by_day, BY_DAY),
        _chart(f"barras_{k}", "bar_chart", by_day, "dia", "total"),
        _chart(f"linhas_{k}", "line_chart", by_day, "dia", "vendas"),
        _metric(f"total_{k}", f"Total {k}", f"round(float({by_day}['total'].sum()), 2)"),
        _metric(f"dias_{k}", f"Dias {k}", f"len({by_day})"),
    ]


def widgets(count: int) -> list:
    """(name, kind, parameters as the widget editor stores them, the same line by hand) of a
    dashboard of `count` widgets: the stores and the choice of one, a title, blocks of sources
    and what shows them, and a button."""
    head = [
        _sql("lojas", STORE_LIST),
        (
            "loja",
            "selectbox",
            {"label": '"Loja"', "options": "DF:lojas", "format_func": "_DF_", "key": ""},
            "rotulos = dict(zip(lojas['id'], lojas['label']))\n"
            "loja = st.selectbox('Loja', lojas['id'].to_list(),"
            " format_func=lambda x: rotulos.get(x, str(x)), key='loja')",
        ),
        ("titulo", "title", {"body": "'Vendas da loja'"}, "st.title('Vendas da loja')"),
    ]
    tail = [
        (
            "recalcular",
            "button",
            {"label": '"Recalcular"', "key": ""},
            "st.button('Recalcular', key='recalcular')",
        )
    ]
    body = []
    while len(head) + len(body) + len(tail) < count:
        body.extend(_block(len(body) // 10))
    return head + body[: count - len(head) - len(tail)] + tail


def peer_script(count: int, url: str) -> str:
    """The dashboard of `count` widgets written for the framework alone, on the same queries."""
    lines = [PEER_PREAMBLE.format(url=psycopg_address(url))]
    lines.append("st.set_page_config(page_title='Bench', layout='wide')")
    for name, kind, parameters, line in widgets(count):
        if kind == "sql":
            sql = parameters["sql"].replace("%", "%%").replace(":loja", "%(loja)s")
            binds = "{'loja': loja}" if ":loja" in parameters["sql"] else "{}"
            lines.append(f"{name} = query({sql!r}, {binds})")
        else:
            lines.append(line)
    return "\n".join(lines) + "\n"


def run():
    from playwright.sync_api import sync_playwright

    from bench.__main__ import Measure
    from bench.load_browser import environment

    pin = ("taskset", "-c", cores())
    with installation() as (home, url, folder), ExitStack() as servers:
        chromium = pinned_chromium(folder, "widgets")
        seed_tables(home, url)
        peer = peer_folder(home, folder)
        addresses = {}
        env = dict(environment(), QORVA_DATABASE_URL=url)
        ours, _ = servers.enter_context(qorva_server(home, env, folder / "ours.log", pin))
        for count in SIZES:
            shown = [(name, kind, parameters) for name, kind, parameters, _ in widgets(count)]
            dashboard = publish_dashboard(f"Bench {count}", shown, public=True)
            addresses[("ours", count)] = f"{ours}/dash?dashboard_id={dashboard}"
            script = peer / f"peer_{count}.py"
            script.write_text(peer_script(count, url))
            address, _ = servers.enter_context(
                streamlit_run(script, folder / f"peer_{count}.log", pin, f"the {count} by hand")
            )
            addresses[("peer", count)] = address
        medians = {}
        with sync_playwright() as playwright:
            browser = playwright.chromium.launch(executable_path=chromium, args=["--no-sandbox"])
            for count in SIZES:
                pages = {
                    side: open_page(browser, addresses[(side, count)]) for side in ("ours", "peer")
                }
                for page in pages.values():
                    page.__dict__["qorva_store"] = STORES[0]  # shown first: the next is another
                medians[count] = in_turns(pages, ROUNDS[count], choose_store)
                for page in pages.values():
                    page.close()
            browser.close()
    return [
        Measure(
            f'rerun of a published {count}-widget dashboard, a "Loja" chosen',
            medians[count]["ours"],
            medians[count]["peer"],
            "the same by hand: psycopg pool, the framework's calls",
            LIMITS[count],
        )
        for count in SIZES
    ]
