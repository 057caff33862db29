"""The server's own files edited on the configuration page: a text the server could not read
is refused with the reason and the file kept, so no save leaves the installation unable to
start or to reach its database."""

import pytest
from harness import open_app, texts

from .conftest import raw_html

# section, the file, its submit button
FILES = {
    "Config.toml": ("config.toml", ":material/save: Salvar Config.toml"),
    "Secrets.toml": ("secrets.toml", ":material/save: Salvar Secrets.toml"),
}
BROKEN = {
    "truncated": lambda text: text[: len(text) // 2] + '\n[connections.x\nurl = "',
    "an unclosed table": lambda text: text + "\n[connections\n",
    "a key twice": lambda text: text + "\n[x]\na = 1\na = 2\n",
    "a nul character": lambda text: text + '\nx = "a\x00b"\n',
    "markup": lambda text: "<script>alert(1)</script>",
}


@pytest.fixture
def typed(monkeypatch):
    """What the code editor gives back: the text typed into it."""
    import streamlit_ace

    holder = {"text": None}
    real = streamlit_ace.st_ace

    def editor(value="", *args, **kwargs):
        real(value, *args, **kwargs)
        return value if holder["text"] is None else holder["text"]

    monkeypatch.setattr(streamlit_ace, "st_ace", editor)
    return holder


@pytest.mark.parametrize("case", BROKEN)
@pytest.mark.parametrize("section", FILES)
def test_a_server_file_the_server_cannot_read_is_not_saved(world, home, typed, section, case):
    name, submit = FILES[section]
    path = home / ".streamlit" / name
    if not path.exists():
        path.write_text("[server]\nheadless = true\n", encoding="utf-8")
    before = path.read_text(encoding="utf-8")
    typed["text"] = BROKEN[case](before)
    at = open_app("pages/settings.py", world.people["superadmin"], state={"menu_config": section})
    [save] = [b for b in at.button if b.label == submit]
    save.click().run()
    assert not at.exception, [e.value for e in at.exception]
    [shown] = texts(at.error)
    assert shown.startswith("O texto não é TOML válido, e o arquivo ficou como estava:")
    assert texts(at.success) == []
    assert path.read_text(encoding="utf-8") == before
    # the installation still reads its secrets and reaches its database
    typed["text"] = None
    assert not open_app("pages/welcome.py", world.people["user"]).exception


def test_a_style_sheet_cannot_close_its_style_element(world, home):
    sheet = "body { color: red }\n</style><img src=x onerror=alert(1)></STYLE ><script>alert(2)</script>"
    (home / "static" / "css" / "style.css").write_text(sheet, encoding="utf-8")
    world.rows("insert into param (key, value) values ('sys_apply_stylecss', 'true')")
    try:
        at = open_app("pages/welcome.py", world.people["user"])
    finally:
        world.rows("delete from param where key = 'sys_apply_stylecss'")
    assert not at.exception
    [style] = [markup for markup in raw_html(at) if "color: red" in markup]
    assert style.startswith("<style>") and style.endswith("</style>")
    assert style.lower().count("</style") == 1


def test_a_style_sheet_not_in_utf8_is_left_out_and_shown(world, home):
    from tests.settings.conftest import editors

    sheet = home / "static" / "css" / "style.css"
    sheet.write_bytes("/* Configura\u00e7\u00f5es */ body { color: red }".encode("latin-1"))
    world.rows("insert into param (key, value) values ('sys_apply_stylecss', 'true')")
    try:
        pages = {
            page: open_app(page, None if page is None else world.people["superadmin"])
            for page in (None, "pages/welcome.py")
        }
        pages["css"] = open_app(
            "pages/settings.py", world.people["superadmin"], state={"menu_config": "Estilo CSS"}
        )
    finally:
        world.rows("delete from param where key = 'sys_apply_stylecss'")
    for at in pages.values():
        assert not at.exception, [e.value for e in at.exception]
        assert any("style.css ignorada" in text for text in texts(at.warning))
        assert not any("color: red" in markup for markup in raw_html(at))
    assert (
        editors(pages["css"])["config_css"]["default"] == "/* Configurações */ body { color: red }"
    )
    assert sheet.read_bytes().endswith(b"color: red }")
