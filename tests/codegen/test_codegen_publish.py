"""Publishing: the stored form of the code, one save point with a snapshot per widget row, and
nothing changed when a step fails."""

import base64
import json
import marshal

import pytest
from utils.library.crypt import code_key, decrypt_string, string_to_32_bytes

W = dict


def code_object(stored):
    marker, token = stored.split("\n", 1)
    assert marker == "{CRYPT3}|"
    return marshal.loads(base64.b64decode(decrypt_string(token, string_to_32_bytes(code_key()))))


def state(dashboards, dashid):
    code = dashboards.rows("select dashboardcode from dashboard where id = %s", dashid)[0][0]
    points = dashboards.rows(
        "select id, users_id, dashboardcode from dashboard_savepoints where dashboard_id = %s order by id",
        dashid,
    )
    snapshots = dashboards.rows(
        "select dashboard_savepoints_id, dashboard_widget_id, jsonsavepoint from dashboard_savepoints_widget"
        " where dashboard_id = %s order by id",
        dashid,
    )
    return code, points, snapshots


@pytest.fixture
def dashboard(dashboards):
    return dashboards.create(
        [
            W(name="total", type="python", widgetcode={"code": "total = 40 + 2"}),
            W(name="#velho", type="button", widgetcode={"label": '"x"'}),
            W(
                name="b",
                type="button",
                condition=None,
                comment="Botão",
                widgetcode={"label": '"Ir"'},
            ),
        ]
    )


def test_publication_writes_code_and_one_save_point(codegen, generate, dashboards, dashboard):
    source = generate(dashboard)
    codegen.saveDashboardCode(dashboard, source)
    code, points, snapshots = state(dashboards, dashboard)
    assert len(points) == 1 and points[0][1] == 1 and points[0][2] == code
    assert code_object(code).co_filename == "<string>"
    assert [s[0] for s in snapshots] == [points[0][0]] * 3
    widgets = dashboards.rows(
        "select id from dashboard_widget where dashboard_id = %s order by sequence", dashboard
    )
    assert [s[1] for s in snapshots] == [w[0] for w in widgets]
    first = snapshots[0][2]
    assert list(first)[0] == "Index" and first["Index"] == 0
    assert (
        first["name"] == "total"
        and first["condition"] == "null"
        and first["masterwidget"] == "null"
    )
    assert json.loads(first["widgetcode"]) == {"code": "total = 40 + 2"}
    assert snapshots[2][2]["comment"] == "Botão"


def test_the_stored_code_runs_as_the_source(codegen, author, dashboards):
    dashid = dashboards.create(
        [W(name="p", type="python", widgetcode={"code": "resultado = [x * 2 for x in range(3)]"})]
    )
    source = codegen.gerarCodigoPython(dashid, name="p")
    codegen.saveDashboardCode(dashid, source)
    namespace = {}
    exec(code_object(state(dashboards, dashid)[0]), namespace, namespace)  # noqa: S102
    assert namespace["resultado"] == [0, 2, 4]


def test_publishing_twice_gives_two_save_points_with_the_same_code(
    codegen, generate, dashboards, dashboard
):
    source = generate(dashboard)
    codegen.saveDashboardCode(dashboard, source)
    codegen.saveDashboardCode(dashboard, source)
    _, points, snapshots = state(dashboards, dashboard)
    assert len(points) == 2 and len(snapshots) == 6
    assert marshal.dumps(code_object(points[0][2])) == marshal.dumps(code_object(points[1][2]))


def test_a_dashboard_without_widgets_gets_a_save_point_alone(codegen, generate, dashboards):
    dashid = dashboards.create()
    codegen.saveDashboardCode(dashid, generate(dashid))
    _, points, snapshots = state(dashboards, dashid)
    assert len(points) == 1 and snapshots == []


@pytest.fixture
def published(codegen, generate, dashboards, dashboard):
    codegen.saveDashboardCode(dashboard, generate(dashboard))
    return state(dashboards, dashboard)


def test_a_syntax_error_leaves_the_old_version(codegen, dashboards, dashboard, published):
    with pytest.raises(SyntaxError):
        codegen.saveDashboardCode(dashboard, "if True\n    pass")
    assert state(dashboards, dashboard) == published


@pytest.fixture
def failing_snapshots(dashboards):
    dashboards.run(
        "create function qorva_test_refuse() returns trigger language plpgsql as"
        " $$ begin raise exception 'disco cheio'; end $$"
    )
    dashboards.run(
        "create trigger qorva_test_refuse before insert on dashboard_savepoints_widget"
        " for each row execute function qorva_test_refuse()"
    )
    yield
    dashboards.run("drop trigger qorva_test_refuse on dashboard_savepoints_widget")
    dashboards.run("drop function qorva_test_refuse()")


def test_a_failing_write_leaves_the_old_version(
    codegen, generate, dashboards, dashboard, published, failing_snapshots
):
    dashboards.run(
        "update dashboard_widget set widgetcode = %s where name = 'total'", '{"code": "total = 1"}'
    )
    with pytest.raises(Exception, match="disco cheio"):
        codegen.saveDashboardCode(dashboard, generate(dashboard))
    assert state(dashboards, dashboard) == published


@pytest.mark.parametrize("signed_in", ["user", None])
def test_only_authors_publish(
    codegen, generate, author, dashboards, dashboard, published, signed_in
):
    source = generate(dashboard)
    if signed_in:
        author(type=signed_in)
    else:
        import streamlit as st

        st.session_state.pop("user_data")
    with pytest.raises((Exception, AttributeError)):
        codegen.saveDashboardCode(dashboard, source)
    assert state(dashboards, dashboard) == published


def test_a_dashboard_is_its_id_before_any_public_id(generate, dashboards):
    mine = dashboards.create([{"name": "meu", "type": "python", "widgetcode": {"code": "a = 1"}}])
    # An older row whose public id is the first one's id, and one named by a plain public id.
    dashboards.create(
        [{"name": "alheio", "type": "python", "widgetcode": {"code": "b = 2"}}], publicid=str(mine)
    )
    named = dashboards.create(
        [{"name": "nomeado", "type": "python", "widgetcode": {"code": "c = 3"}}], publicid="p-1"
    )
    source = generate(mine)
    assert "a = 1" in source and "b = 2" not in source
    assert "c = 3" in generate("p-1") and named
