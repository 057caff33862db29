"""run_report of a 2,000-row report with a page header, from the call to the PDF bytes, against
the converter's own time (plutoprint, load and write) on the finished HTML of the same body."""

import gc
import io
import statistics

from bench.bench_db import database
from bench.timing import timed

ROWS = 2_000
ROUNDS = 5
LIMIT = 1.3
FRAME = (
    '<!DOCTYPE html><html><head><meta charset="utf-8"><style>'
    "body { font-family: 'DejaVu Sans', sans-serif; font-size: 9pt; }"
    "table { border-collapse: collapse; width: 100%; } th, td { border: 1px solid #999; padding: 2px 4px; }"
    "thead { display: table-header-group; }</style></head><body>[CODE]</body></html>"
)
BODY = (
    "<h1>{{ title }}</h1><p>{{ subtitle }}</p><table><thead><tr><th>#</th><th>Cliente</th>"
    "<th>Cidade</th><th>Valor</th><th>Dia</th></tr></thead><tbody>"
    "{% for r in vendas %}<tr><td>{{ r.id }}</td><td>{{ r.name }}</td><td>{{ r.city }}</td>"
    "<td>{{ '%.2f' % r.amount }}</td><td>{{ r.day }}</td></tr>{% endfor %}</tbody></table>"
)
QUERY = (
    "select i as id, 'Cliente ' || i || ' São João' as name, "
    "case when i % 2 = 0 then 'Goiânia' else 'Maceió' end as city, i * 1.25 as amount, "
    "date '2026-01-01' + i % 365 as day from generate_series(1, :n) i"
)


def run():
    import os

    import jinja2
    import plutoprint
    from qorva import migrate
    from qorva.database import normalize

    from bench.__main__ import Measure

    with database() as url:
        os.environ["QORVA_DATABASE_URL"] = url
        migrate.apply(normalize(url))
        from utils.library.db import Db
        from utils.library.param import get_Param, set_Param
        from utils.library.reportengine import run_report

        saved = get_Param("sys_report_body")
        set_Param("sys_report_body", FRAME)
        report = Db(
            "insert into report (name, title, subtitle, pageorientation, pagemargim, pageheader, bodyhtml) "
            "values ('qorva_bench', 'Vendas', 'Todas as lojas', 'portrait', 10, '<b>ACME — Vendas</b>', :body) "
            "returning id",
            {"body": BODY},
        ).execute()
        report_id = int(report.iat[0, 0])
        Db(
            "insert into report_datasource (reportid, name, connection, sqlquery, parameters) "
            "values (:id, 'vendas', 'postgresql', :sql, '{\"n\": \"?n?\"}')",
            {"id": report_id, "sql": QUERY},
        ).execute(result=False)
        try:
            rows = Db(QUERY, {"n": ROWS}).execute().to_dict(orient="records")
            html = (
                jinja2.Environment(autoescape=True)
                .from_string(FRAME.replace("[CODE]", BODY))
                .render(title="Vendas", subtitle="Todas as lojas", vendas=rows)
            )
            mm = plutoprint.UNITS_MM
            margins = plutoprint.PageMargins(25 * mm, 10 * mm, 10 * mm, 10 * mm)

            def converter():
                book = plutoprint.Book(plutoprint.PAGE_SIZE_A4, margins)
                book.load_html(html)
                book.write_to_pdf_stream(io.BytesIO())

            ours = lambda: run_report("qorva_bench", None, n=ROWS)  # noqa: E731
            assert ours().startswith(b"%PDF")
            converter()
            gc.collect()
            gc.freeze()
            times_ours, times_theirs = [], []
            for _ in range(ROUNDS):  # interleaved, so both see the same machine
                times_ours.append(timed(ours))
                times_theirs.append(timed(converter))
        finally:
            Db("delete from report where id = :id", {"id": report_id}).execute(result=False)
            set_Param("sys_report_body", saved)
    return [
        Measure(
            f"run_report, {ROWS:,} rows with a page header, to PDF bytes",
            statistics.median(times_ours),
            statistics.median(times_theirs),
            "plutoprint on the finished HTML",
            LIMIT,
        )
    ]
