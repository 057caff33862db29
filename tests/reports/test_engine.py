"""run_report against the real database and converters: rows into the template, the header on
every page, escaping, local files refused, clear errors, the wkhtmltopdf road."""

import base64
import os
import stat
import sys
import textwrap

import pytest
from harness import enciphered, pdf_pages, pdf_size

TABLE = (
    "<h1>{{ title }}</h1><table><thead><tr><th>Nome</th><th>Cidade</th></tr></thead>"
    "{% for r in itens %}<tr><td>{{ r.name }}</td><td>{{ r.city }}</td></tr>{% endfor %}</table>"
)
ITEMS = {"name": "itens", "sqlquery": "select * from report_items where id <= :n order by id"}
A4 = (595.3, 841.9)


def set_param(reports, key, value):
    reports.run(
        "insert into param (key, value) values (%s, %s) "
        "on conflict (key) do update set value = excluded.value",
        key,
        value,
    )


@pytest.mark.parametrize("orientation", ["portrait", "landscape"])
def test_rows_fill_the_body_with_the_header_on_every_page(reports, items, engine, orientation):
    reports.create(
        body=enciphered(TABLE * 4),
        header=enciphered("<b>ACME Ltda — Relatórios</b>"),
        pageorientation=orientation,
        sources=[
            {**ITEMS, "sqlquery": enciphered(ITEMS["sqlquery"]), "parameters": '{"n": "?n?"}'}
        ],
    )
    pdf = engine.run_report("vendas", "Ana", n=30)

    pages = pdf_pages(pdf)
    assert len(pages) >= 3
    for page in pages:
        assert page.startswith("ACME Ltda — Relatórios"), page[:80]
        assert "Vendas do mês" in page  # the default header carries the title
    text = "".join(pages)
    assert text.count("Item 30 ação") == 4 and "São Paulo" in text and "Brasília" in text
    width, height = pdf_size(pdf)
    expected = A4 if orientation == "portrait" else A4[::-1]
    assert (round(width, 1), round(height, 1)) == expected


def test_values_are_escaped_and_cannot_add_binds(reports, engine):
    body = "<p>[{{ eco[0].v }}]</p><p>{{ eco[0].v | safe }}</p>"
    reports.create(
        body=body,
        sources=[{"name": "eco", "sqlquery": "select :v as v", "parameters": '{"v": "?v?"}'}],
    )
    value = '<i>Ç</i>", "w": "x\\'
    text = pdf_pages(engine.run_report("vendas", None, v=value))[0]
    assert "[" + value + "]" in text  # the markup reached the page as text
    assert "\nÇ" in text  # marked safe, it is markup


def test_empty_parameters_mean_no_binds(reports, engine):
    reports.create(
        body="{% for r in a %}<p>{{ r.x }}</p>{% endfor %}{% for r in b %}<p>{{ r.y }}</p>{% endfor %}",
        sources=[
            {"name": "a", "sqlquery": "select 'um' as x", "parameters": ""},
            {"name": "b", "sqlquery": "select 'dois' as y", "parameters": None},
        ],
    )
    text = pdf_pages(engine.run_report("vendas", None))[0]
    assert "um" in text and "dois" in text


def test_local_files_are_never_read(reports, engine, tmp_path):
    leak = tmp_path / "leak.css"
    leak.write_text('body::before { content: "VAZOU"; }')
    reports.create(body=f"<link rel='stylesheet' href='file://{leak}'><p>corpo</p>")
    text = pdf_pages(engine.run_report("vendas", None))[0]
    assert "corpo" in text and "VAZOU" not in text


def test_empty_templates_count_as_never_saved(reports, engine):
    for key in ("sys_report_body", "sys_reportheader_portrait", "sys_wkhtmltopdf_path"):
        set_param(reports, key, "")
    reports.create(body="<p>corpo</p>", header="cabeçalho")
    text = pdf_pages(engine.run_report("vendas", None))[0]
    assert text.startswith("cabeçalho") and "corpo" in text


def test_own_templates_from_the_settings(reports, engine):
    set_param(reports, "sys_report_body", "<div>antes</div>[CODE]<div>depois</div>")
    set_param(reports, "sys_reportheader_landscape", "<p>TOPO [HEADER] {{ subtitle }}</p>")
    reports.create(
        body="<p>meio</p>", header="<b>X</b>", pageorientation="landscape", subtitle="Sub"
    )
    text = pdf_pages(engine.run_report("vendas", None))[0]
    assert text.startswith("TOPO X Sub") and text.index("antes") < text.index("meio") < text.index(
        "depois"
    )


def test_without_the_default_header_only_the_report_header_prints(reports, engine):
    reports.create(body="<p>corpo</p>", header="só o meu", usedefaultheader=False)
    text = pdf_pages(engine.run_report("vendas", None))[0]
    assert text.startswith("só o meu") and "Vendas do mês" not in text


def test_base64(reports, engine):
    reports.create(body="<p>x</p>")
    encoded = engine.run_report("vendas", None, "base64")
    assert base64.b64decode(encoded).startswith(b"%PDF")


@pytest.mark.parametrize(
    "report, call, message",
    [
        ({}, {"name": "nenhum"}, "Relatório não localizado: nenhum"),
        ({"body": "{% for %}"}, {}, "Modelo do corpo do relatório inválido"),
        ({"header": "{{ x", "body": "<p>x</p>"}, {}, "Modelo do cabeçalho do relatório inválido"),
        (
            {"body": "<p/>", "sources": [{"name": "q", "sqlquery": "select * from nada_aqui"}]},
            {},
            "A consulta 'q' falhou",
        ),
        (
            {
                "body": "<p/>",
                "sources": [{"name": "q", "sqlquery": "select 1", "parameters": "{x"}],
            },
            {},
            "Os parâmetros da consulta 'q' não são um JSON válido",
        ),
        (
            {
                "body": "<p/>",
                "sources": [{"name": "q", "sqlquery": "select :n", "parameters": "{}"}],
            },
            {},
            "A consulta 'q' falhou",
        ),
        (
            {"body": "<p/>", "sources": [{"name": "q", "sqlquery": ""}]},
            {},
            "A consulta 'q' não tem SQL",
        ),
        ({"body": "<p/>"}, {"returntype": "png"}, "returntype é 'bytes' ou 'base64'"),
    ],
)
def test_failures_give_a_clear_error(reports, engine, report, call, message):
    reports.create(**report)
    with pytest.raises(Exception, match=message.replace("(", r"\(")):
        engine.run_report(call.pop("name", "vendas"), None, **call)


def fake_wkhtmltopdf(folder, version, status=0):
    """A program that answers like wkhtmltopdf: its version, or a PDF on stdout; it notes the
    arguments and the header file it was given."""
    program = folder / "wkhtmltopdf"
    program.write_text(
        textwrap.dedent(f"""\
        #!{sys.executable}
        import json, sys
        args = sys.argv[1:]
        if args == ["--version"]:
            print({version!r}); sys.exit(0)
        header = args[args.index("--header-html") + 1] if "--header-html" in args else None
        body = sys.stdin.read()
        with open({str(folder / "calls.json")!r}, "a") as log:
            log.write(json.dumps({{"args": args, "header": header,
                                   "header_text": open(header).read() if header else None,
                                   "body": body}}) + "\\n")
        if {status}:
            sys.stderr.write("falhou"); sys.exit({status})
        sys.stdout.write("%PDF-1.4\\n%%EOF\\n")
        """)
    )
    program.chmod(program.stat().st_mode | stat.S_IXUSR)
    return program


def calls(folder):
    import json

    return [json.loads(line) for line in (folder / "calls.json").read_text().splitlines()]


def test_wkhtmltopdf_prints_with_a_temporary_header_file(reports, engine, tmp_path):
    program = fake_wkhtmltopdf(tmp_path, "wkhtmltopdf 0.12.6 (with patched qt)")
    set_param(reports, "sys_wkhtmltopdf_path", str(program))
    reports.create(body="<p>corpo</p>", header="<b>topo</b>", pagemargim=7)
    assert engine.run_report("vendas", None).startswith(b"%PDF")
    [call] = calls(tmp_path)
    args = call["args"]
    assert "--disable-local-file-access" in args
    assert args[args.index("--margin-left") + 1] == "7.00mm"
    assert args[args.index("--orientation") + 1] == "Portrait"
    assert "<b>topo</b>" in call["header_text"] and "corpo" in call["body"]
    assert args[args.index("--allow") + 1] == os.path.dirname(call["header"])
    assert not os.path.exists(os.path.dirname(call["header"]))


def test_wkhtmltopdf_failure_removes_the_header_file(reports, engine, tmp_path):
    program = fake_wkhtmltopdf(tmp_path, "wkhtmltopdf 0.12.6 (with patched qt)", status=1)
    set_param(reports, "sys_wkhtmltopdf_path", str(program))
    reports.create(body="<p>corpo</p>", header="<b>topo</b>")
    with pytest.raises(RuntimeError, match="O wkhtmltopdf falhou"):
        engine.run_report("vendas", None)
    [call] = calls(tmp_path)
    assert not os.path.exists(os.path.dirname(call["header"]))


def test_a_wkhtmltopdf_that_ignores_headers_is_refused(reports, engine, tmp_path):
    program = fake_wkhtmltopdf(tmp_path, "wkhtmltopdf 0.12.6")
    set_param(reports, "sys_wkhtmltopdf_path", str(program))
    reports.create(body="<p>corpo</p>", header="<b>topo</b>")
    with pytest.raises(RuntimeError, match="não imprime cabeçalhos"):
        engine.run_report("vendas", None)
    assert not (tmp_path / "calls.json").exists()
    # Without a header the same program prints.
    reports.run("update report set pageheader = null, usedefaultheader = false")
    assert engine.run_report("vendas", None).startswith(b"%PDF")


def test_a_missing_wkhtmltopdf_is_a_clear_error(reports, engine, tmp_path):
    set_param(reports, "sys_wkhtmltopdf_path", str(tmp_path / "nao-existe"))
    reports.create(body="<p>corpo</p>")
    with pytest.raises(RuntimeError, match="não pôde ser executado"):
        engine.run_report("vendas", None)


EMPTY_TABLES = {
    "with a head": "<table><thead><tr><th>Nome</th><th>Cidade</th></tr></thead>"
    "{% for r in itens %}<tr><td>{{ r.name }}</td></tr>{% endfor %}</table>",
    "rows only": "<table>{% for r in itens %}<tr><td>{{ r.name }}</td></tr>{% endfor %}</table>",
}


@pytest.mark.parametrize("body", EMPTY_TABLES.values(), ids=EMPTY_TABLES.keys())
@pytest.mark.parametrize("default_header", [True, False])
def test_a_report_of_no_rows_prints_its_headers_and_an_empty_table(
    reports, items, engine, body, default_header
):
    reports.create(
        body=body,
        header="<b>ACME</b>",
        usedefaultheader=default_header,
        sources=[{**ITEMS, "parameters": '{"n": 0}'}],
    )
    [page] = pdf_pages(engine.run_report("vendas", "Ana"))
    assert page.startswith("ACME")
    assert ("Vendas do mês" in page) == default_header
    assert ("Nome" in page and "Cidade" in page) == ("thead" in body)


@pytest.mark.parametrize(
    "where, template, line",
    [
        ("corpo", "<p>um</p>\n<p>dois</p>\n{% for %}\n<p>quatro</p>", "3"),
        ("corpo", "<p>um</p>\n{{ x", "2"),  # found past the author's text, on its last line
        ("cabeçalho", "<b>um</b>\n{{ 1 + }}", "2"),
        ("modelo", "<p>x</p>", "2 do modelo da página"),  # the installation's own frame
    ],
)
def test_a_template_error_names_the_authors_line(reports, engine, where, template, line):
    if where == "modelo":
        set_param(reports, "sys_report_body", "<html>\n{{ 1 + }}\n[CODE]</html>")
        reports.create(body=template)
        where = "corpo"
    elif where == "corpo":
        reports.create(body=template)
    else:
        reports.create(body="<p>x</p>", header=template)
    with pytest.raises(
        ValueError, match=rf"Modelo do {where} do relatório inválido: .*\(linha {line}\)$"
    ):
        engine.run_report("vendas", None)
