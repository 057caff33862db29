"""Settings, cipher, logs, resources, table metadata and the page configuration."""

import base64
import logging

import pytest
from utils.library import crypt, param, resources, syslog, util
from utils.library.crypt import DecryptError, decrypt_string, encrypt_string, string_to_32_bytes
from utils.library.db import Db
from utils.library.param import get_Param, set_Param


@pytest.fixture
def params(clean_tables):
    clean_tables("param")


def test_a_missing_setting_gives_the_default_itself(params):
    marker = object()
    assert get_Param("absent") is None
    assert get_Param("absent", 300) == 300
    assert get_Param("absent", defaultvalue=marker) is marker
    assert int(get_Param("absent", 300) or 300) == 300


@pytest.mark.parametrize(
    ("value", "stored"), [("texto", "texto"), (1, "1"), (0, "0"), (True, "True"), ("", "")]
)
def test_a_setting_reads_back_as_text(params, value, stored):
    set_Param("sys_x", "old")
    set_Param("sys_x", value)
    assert get_Param("sys_x", "default") == stored


def test_none_clears_a_setting(params):
    set_Param("sys_x", "kept")
    set_Param("sys_x", None)
    assert get_Param("sys_x") is None and get_Param("sys_x", "d") == "d"
    set_Param("sys_never", None)  # clearing what is not there is no error


def test_a_write_elsewhere_is_seen_by_the_next_read(params, installation):
    assert get_Param("sys_shared", "none") == "none"
    with installation.connect() as other:  # another server's connection
        other.execute("insert into param (key, value) values ('sys_shared', 'from afar')")
    assert get_Param("sys_shared") == "from afar"


def settings_page(url):
    """A page run that reads settings, sees another server's write only on its next run and
    its own write at once; it records what it read and how many reads reached the database."""
    import streamlit as st
    from qorva import database
    from utils.library import db
    from utils.library.param import get_Param, set_Param
    from utils.library.syslog import savelog

    reads = []
    rows = db.Db.rows
    db.Db.rows = lambda self: reads.append(self.psql) or rows(self)
    try:
        seen = [get_Param(key, "-") for key in ("sys_a", "sys_b", "sys_c", "sys_a")]
        seen.append(get_Param("x_brw_height_7_g_1", "300"))
        seen.append(get_Param("x_brw_height_7_g_1", "300"))
        with database.connect(database.normalize(url), autocommit=True) as other:
            other.execute("update param set value = 'afar' where key = 'sys_b'")
        seen.append(get_Param("sys_b"))
        set_Param("sys_c", "mine")
        seen.append(get_Param("sys_c"))
        savelog("dash", pType="info", pMessage="off")
    finally:
        db.Db.rows = rows
    st.session_state.setdefault("runs", []).append({"seen": seen, "reads": len(reads)})


def test_a_page_run_reads_its_settings_once_and_sees_its_own_writes(params, installation):
    from streamlit.testing.v1 import AppTest

    for key, value in (("sys_a", "1"), ("sys_b", "2"), ("sys_c", "3"), ("sys_log_dash", "0")):
        set_Param(key, value)
    param._ALONE.clear()
    app = AppTest.from_function(settings_page, args=(installation.url,))
    app.run()
    assert not app.exception
    first = app.session_state["runs"][0]
    # The system settings in one query, the other key alone and once, then the write.
    assert first == {"seen": ["1", "2", "3", "1", "300", "300", "2", "mine"], "reads": 2}
    set_Param("sys_a", "outside")
    set_Param("x_brw_height_7_g_1", "420")
    app.run()
    second = app.session_state["runs"][1]
    # The key read alone before now comes with the settings, as fresh as they are.
    assert second["seen"][:6] == ["outside", "afar", "mine", "outside", "420", "420"]
    assert second["reads"] == 1
    set_Param("x_brw_height_7_g_1", None)
    app.run()
    assert app.session_state["runs"][2]["seen"][4] == "300"
    assert app.session_state["runs"][2]["reads"] == 1
    assert get_Param("sys_b") == "afar" and get_Param("sys_c") == "mine"


def test_one_value_reads_join_an_open_transaction(params):
    set_Param("sys_t", "before")
    with pytest.raises(RuntimeError), Db().transaction() as db:
        db.query("update param set value = 'inside' where key = 'sys_t'").execute(result=False)
        assert get_Param("sys_t") == "inside"
        set_Param("sys_u", "inside too")
        assert get_Param("sys_u") == "inside too"
        raise RuntimeError("rolled back")
    assert get_Param("sys_t") == "before" and get_Param("sys_u") is None
    assert Db("select value from param where key = 'sys_t'").rows() == [("before",)]
    assert Db("select 1 where false").rows() == []


def access_page():
    """A page run whose first read is an access check through with_settings, and that reads
    settings afterwards; it records the answers, the settings and the statements each round
    trip carried."""
    import streamlit as st
    from utils.library import db
    from utils.library.param import get_Param, with_settings

    trips = []
    fetch = db._fetch
    db._fetch = lambda connection, statements: (
        trips.append(len(statements)) or fetch(connection, statements)
    )
    try:
        answer = with_settings(db.Db("select :n as n, true as ok", {"n": 7}))
        seen = [get_Param("sys_a", "-"), get_Param("sys_b", "-")]
        again = with_settings(db.Db("select 8 as n where :yes", {"yes": True}))
    finally:
        db._fetch = fetch
    run = {"answer": answer, "again": again, "seen": seen, "trips": trips}
    st.session_state.setdefault("runs", []).append(run)


def test_the_access_check_brings_the_settings_of_its_run(params):
    from streamlit.testing.v1 import AppTest

    set_Param("sys_a", "1")
    param._ALONE.clear()
    app = AppTest.from_function(access_page).run()
    assert not app.exception
    # One round trip for the check and the run's settings; the second check has one of its own.
    assert app.session_state["runs"][0] == {
        "answer": (["n", "ok"], [(7, True)]),
        "again": (["n"], [(8,)]),
        "seen": ["1", "-"],
        "trips": [2, 1],
    }
    set_Param("sys_b", "2")  # another session's write: seen by the next run
    app.run()
    assert app.session_state["runs"][1]["seen"] == ["1", "2"]
    assert app.session_state["runs"][1]["trips"] == [2, 1]


def test_small_reads_together_join_an_open_transaction(params):
    from utils.library.db import rows_together
    from utils.library.param import with_settings

    read = "select value from param where key = 'sys_t'"
    with pytest.raises(RuntimeError), Db().transaction() as db:
        db.query("insert into param (key, value) values ('sys_t', 'inside')").execute(result=False)
        assert with_settings(Db(read)) == (["value"], [("inside",)])
        assert rows_together([Db(read), Db("select 1 as one where false")]) == [
            (["value"], [("inside",)]),
            (["one"], []),
        ]
        raise RuntimeError("rolled back")
    assert with_settings(Db(read)) == (["value"], [])  # outside a page run: a read of its own


def transaction_page():
    """A page run that writes settings inside transactions, one kept and one rolled back, and
    reads them after each."""
    import streamlit as st
    from utils.library.db import Db
    from utils.library.param import get_Param, set_Param

    seen = [get_Param("sys_t", "-")]
    with Db().transaction():
        set_Param("sys_t", "committed")
        set_Param("sys_new", "committed too")
    seen += [get_Param("sys_t", "-"), get_Param("sys_new", "-")]
    try:
        with Db().transaction():
            set_Param("sys_t", "rolled back")
            raise RuntimeError
    except RuntimeError:
        pass
    seen.append(get_Param("sys_t", "-"))
    st.session_state["seen"] = seen


def test_a_page_run_reads_again_what_it_wrote_in_a_transaction(params):
    from streamlit.testing.v1 import AppTest

    set_Param("sys_t", "before")
    app = AppTest.from_function(transaction_page)
    app.run()
    assert not app.exception
    assert app.session_state["seen"] == ["before", "committed", "committed too", "committed"]


def test_the_cipher_round_trips_and_refuses_what_is_not_its_own():
    key = string_to_32_bytes("a secret")
    assert key == string_to_32_bytes("a secret") and len(key) == 32
    token = encrypt_string("código ✓\nlinha", key)
    assert isinstance(token, str) and "código" not in token
    assert decrypt_string(token, key) == "código ✓\nlinha"
    assert decrypt_string(token.encode(), key) == "código ✓\nlinha"
    assert encrypt_string("same", key) != encrypt_string("same", key)  # a fresh nonce each time
    with pytest.raises(DecryptError):
        decrypt_string(token, string_to_32_bytes("another secret"))
    raw = bytearray(base64.urlsafe_b64decode(token))
    for position in (0, 5, len(raw) // 2, len(raw) - 1):
        changed = bytearray(raw)
        changed[position] ^= 0x01
        with pytest.raises(DecryptError):
            decrypt_string(base64.urlsafe_b64encode(bytes(changed)).decode(), key)
    for garbage in ("", "not base64 !", "AAAA", b"\xff\xfe"):
        with pytest.raises(DecryptError):
            decrypt_string(garbage, key)


def test_the_one_argument_forms_use_the_package_key(host_home, monkeypatch, tmp_path):
    token = encrypt_string("manifest")
    assert decrypt_string(token) == "manifest"
    assert decrypt_string(token, string_to_32_bytes("package key of the tests")) == "manifest"
    assert crypt.code_key() == "code key of the tests"
    (tmp_path / ".streamlit").mkdir()
    (tmp_path / ".streamlit" / "secrets.toml").write_text('[qorva]\npackage_key = "other"\n')
    monkeypatch.chdir(tmp_path)  # another installation, with another package key
    with pytest.raises(DecryptError):
        decrypt_string(token)
    with pytest.raises(resources.SecretsError, match="code_key"):
        crypt.code_key()


def log_text(area):
    for handler in logging.getLogger().manager.loggerDict.values():
        if isinstance(handler, logging.Logger):
            for h in handler.handlers:
                h.flush()
    path = resources.logs_dir() / f"{area}.log"
    return path.read_text() if path.exists() else ""


@pytest.mark.parametrize(
    ("level", "info_logged", "error_logged"),
    [(None, False, False), ("0", False, False), ("1", True, True), ("2", False, True)],
)
def test_savelog_follows_the_area_setting(params, level, info_logged, error_logged):
    if level is not None:
        set_Param("sys_log_api", level)
    before = log_text("api")
    syslog.savelog("api", pClass="mod", pDef="crud_table", pMessage=f"info {level}", pData="x")
    syslog.savelog(
        "api",
        pType="error",
        pClass="mod",
        pDef="crud_table",
        pMessage=f"failed {level}\nsecond line",
    )
    written = log_text("api")[len(before) :]
    assert (f"info {level}" in written) is info_logged
    assert (f"failed {level}\\nsecond line" in written) is error_logged
    assert written.count("\n") == info_logged + error_logged  # one line each
    # What a caller asks before it gathers a line's data says the same.
    assert (syslog.logs("api"), syslog.logs("api", "error")) == (info_logged, error_logged)


def test_savelog_never_raises(params, tmp_path, monkeypatch):
    class Unprintable:
        def __str__(self):
            raise RuntimeError("no text")

    syslog.savelog("sys", pMessage=Unprintable())
    syslog.savelog(object(), "error", None, None, "positional", extra=1)
    assert "positional" in log_text("sys") and "extra=1" in log_text("sys")
    (tmp_path / ".streamlit").mkdir()
    (tmp_path / ".streamlit" / "secrets.toml").write_text("broken = [")
    monkeypatch.chdir(tmp_path)  # no database to read the setting from
    syslog.savelog("dash", pType="error", pMessage="still logged")
    assert "still logged" in log_text("dash")


def test_a_log_that_cannot_be_written_is_said_once_in_one_line(tmp_path, monkeypatch, capfd):
    monkeypatch.chdir(tmp_path)  # a home of its own, without a database: errors are logged
    (tmp_path / "logs" / "sys.log").mkdir(parents=True)  # what the file cannot be opened over
    for n in range(3):
        syslog.savelog("sys", pType="error", pMessage=f"senha-{n}")
    said = capfd.readouterr().err.splitlines()
    assert len(said) == 1 and "sys.log" in said[0] and "senha" not in said[0], said
    (tmp_path / "logs" / "sys.log").rmdir()
    syslog.savelog("sys", pType="error", pMessage="de volta")
    assert "de volta" in (tmp_path / "logs" / "sys.log").read_text()
    assert capfd.readouterr().err == ""


def test_the_user_logger_builds_no_path_from_the_name(host_home):
    logger = resources.get_logger("../../outside/Maria")
    logger.info("a page line")
    assert resources.get_logger("../../outside/Maria") is logger
    assert resources.get_logger(None) is not logger
    for handler in logger.handlers:
        handler.flush()
    files = list((host_home / "logs" / "users").iterdir())
    assert not (host_home.parent / "outside").exists()
    assert any("a page line" in f.read_text() for f in files)
    assert all(f.name.removesuffix(".log").isalnum() for f in files)


def test_login_code_and_scheduler_flag(params):
    assert resources.init_login() == ""
    set_Param("sys_init_login", "x = 1")
    assert resources.init_login() == "x = 1"
    flag = resources.get_scheduler_started()
    assert flag is resources.get_scheduler_started() and flag["scheduler_started"] == 0
    assert resources.set_scheduler_started(1) == 0
    assert resources.set_scheduler_started(1) == 1  # a second starter learns it was started
    flag["scheduler_started"] = 0


@pytest.mark.parametrize("connection", ["postgresql", "lite"])
def test_table_metadata(connection):
    db = Db(pdatabase=connection)
    db.query("drop table if exists host_meta").execute(result=False)
    db.query("create table host_meta (id integer, label varchar(20))").execute(result=False)
    try:
        assert "host_meta" in util.getTableMetadata(connection, None)
        columns = util.getTableMetadata(connection, "host_meta")
        assert list(columns["name"]) == ["id", "label"]
        assert {"name", "type", "comment"} <= set(columns.columns)
        assert "VARCHAR" in columns.loc[1, "type"].upper()
    finally:
        db.query("drop table host_meta").execute(result=False)


def test_values_are_cached_for_their_ttl_as_copies():
    calls = []

    def compute():
        calls.append(1)
        return {"list": [1]}

    first = util.get_value_from_cache("host-key", compute, ttl=60)
    first["list"].append(2)
    assert util.get_value_from_cache("host-key", compute, ttl=60) == {"list": [1]}
    assert len(calls) == 1
    assert util.get_value_from_cache("never computed") is None


@pytest.mark.parametrize(("setting", "applied"), [("true", True), ("TRUE", True), ("false", False)])
def test_the_style_sheet_follows_its_setting(params, host_home, setting, applied):
    from streamlit.testing.v1 import AppTest

    (host_home / "static" / "css").mkdir(parents=True, exist_ok=True)
    (host_home / "static" / "css" / "style.css").write_text("h1 { color: #123456; }</style>")
    set_Param("sys_apply_stylecss", setting)

    def page():
        from utils.library import css

        css.setPageConfig("Painel", "wide", "expanded", True)

    app = AppTest.from_function(page).run()
    assert not app.exception
    shown = [element.proto.body for element in app.get("html")]
    assert any("#123456" in body for body in shown) is applied
    assert all("</style></style>" not in body for body in shown)


def test_a_renamed_login_keeps_one_open_log(host_home):
    from streamlit.testing.v1 import AppTest

    def page():
        import streamlit as st
        from utils.library import resources

        st.session_state.user_data = {"id": 41, "fullname": st.session_state.name}
        logger = resources.get_logger(st.session_state.name)
        st.session_state.logger = (logger.name, len(logger.handlers))

    def user_loggers():
        return {name for name in logging.getLogger().manager.loggerDict if "qorva.user." in name}

    before = user_loggers()
    seen = set()
    for name in ("Maria", "Maria Silva", "Maria S.", "Outra"):
        app = AppTest.from_function(page)
        app.session_state.name = name
        app.run()
        assert not app.exception
        seen.add(app.session_state.logger)
    [(logger, handlers)] = seen
    assert handlers == 1
    assert user_loggers() - before <= {logger}


def test_a_log_moved_elsewhere_closes_its_old_file(tmp_path):
    first = resources.rotating_logger("qorva.test.moved", tmp_path / "a" / "one.log", 1000, 1)
    first.info("one")
    old = first.handlers[0]
    again = resources.rotating_logger("qorva.test.moved", tmp_path / "b" / "two.log", 1000, 1)
    again.info("two")
    assert again is first and again.handlers != [old] and len(again.handlers) == 1
    assert old.stream is None  # closed
    assert "two" in (tmp_path / "b" / "two.log").read_text()
    for handler in again.handlers:
        handler.close()
