"""Which rows a generation takes, who may generate, widgets inherited from other dashboards."""

import pytest

W = dict


def b(name, indent=0, **row):
    return W(name=name, type="button", indent=indent, widgetcode={}, **row)


def calls(text):
    """The widget names called, with the blanks in front of each call."""
    return [
        (line.split(" = ")[0].strip(), len(line) - len(line.lstrip()))
        for line in text.split("\n")
        if " = st.button(" in line
    ]


@pytest.fixture
def tree(dashboards):
    # a at 0 with b (4), c (8); d at 0 with e (4)
    return dashboards.create([b("a"), b("b", 4), b("c", 8), b("d"), b("e", 4)], publicid="arvore")


SELECTIONS = [
    # (id, options, widgets and their blanks)
    ("named widget alone", dict(name="b"), [("b", 0)]),
    ("named widget with children", dict(name="a", addchild=True), [("a", 0), ("b", 4), ("c", 8)]),
    (
        "children moved to the indent given",
        dict(name="b", addchild=1, indent=8),
        [("b", 8), ("c", 12)],
    ),
    ("addchild as the text true adds none", dict(name="a", addchild="true"), [("a", 0)]),
    ("the first widget", dict(name="*"), [("a", 0)]),
    (
        "every widget from the first",
        dict(name="*", addchild=True),
        [("a", 0), ("b", 4), ("c", 8), ("d", 0), ("e", 4)],
    ),
    ("a name no widget bears", dict(name="zz"), []),
]


@pytest.mark.parametrize(
    "options, expected", [s[1:] for s in SELECTIONS], ids=[s[0] for s in SELECTIONS]
)
def test_named_generation(generate, tree, options, expected):
    text = generate(tree, **options)
    assert calls(text) == expected
    assert "#Código" not in text
    if expected:
        assert text.startswith("\n")
    else:
        assert text == ""


@pytest.mark.parametrize("dashid", ["arvore", "id", "id-text"])
def test_dashboard_by_id_or_public_id(generate, tree, dashid):
    dashid = {"id": tree, "id-text": str(tree)}.get(dashid, dashid)
    assert [n for n, _ in calls(generate(dashid))] == ["a", "b", "c", "d", "e"]


def test_commented_rows_write_nothing_and_do_not_count(generate, dashboards):
    dashid = dashboards.create([b("#x", 4), b("y", 8), b("z", 12)])
    # y is the first row counted: it takes the indent given; z keeps its offset from #x.
    assert calls(generate(dashid, name="#x", addchild=True, indent=0)) == [("y", 0), ("z", 8)]


def test_negative_offset_writes_no_blanks(generate, dashboards):
    dashid = dashboards.create([b("a", 8), b("b", 0, condition="ok")])
    assert (
        generate(dashid, name="*", addchild=True)
        == "\na = st.button()\nif ok:\n    b = st.button()"
    )


@pytest.mark.parametrize(
    "kind, allowed",
    [("user", False), ("developer", True), ("admin", True), ("superadmin", True), ("Admin", False)],
)
def test_who_may_generate(generate, author, dashboards, kind, allowed):
    dashid = dashboards.create([b("a")])
    author(type=kind)
    if allowed:
        assert "a = st.button()" in generate(dashid)
    else:
        with pytest.raises(Exception, match="Usuário não é administrdor/desenvolvedor"):
            generate(dashid)


def test_nobody_signed_in(codegen, dashboards):
    with pytest.raises(AttributeError, match="user_data"):
        codegen.gerarCodigoPython(dashboards.create())


@pytest.mark.parametrize(
    "widgetcode, error", [("not json", ValueError), ("[1, 2]", TypeError), (None, TypeError)]
)
def test_parameters_that_are_no_json_object(generate, dashboards, widgetcode, error):
    with pytest.raises(error, match="widgetcode"):
        generate(dashboards.create([W(name="a", type="button", widgetcode=widgetcode)]))


def test_container_named_twice_gives_one_block_per_widget(body, dashboards):
    # A paste keeps names: each widget takes the nearest container of that name before it.
    widgets = [
        W(name="box", type="columns", widgetcode={"spec": 2}),
        W(name="x", type="button", masterwidget="box", masterwidgetindex=0, widgetcode={}),
        W(name="box", type="expander", widgetcode={"label": '"E"'}),
        W(name="y", type="button", masterwidget="box", widgetcode={}),
        W(
            name="ins",
            type="DbInsert",
            masterwidget="box",
            widgetcode={"pdatabase": "e", "table": "t", "fields": "f"},
        ),
    ]
    text = body(dashboards.create(widgets))
    assert "x = box[0].button()" in text and "y = box.button()" in text
    assert text.count(".insert(") == 1


def test_container_before_nothing_takes_the_first(body, dashboards):
    widgets = [
        W(name="x", type="button", masterwidget="tabs1", masterwidgetindex=1.0, widgetcode={}),
        W(name="tabs1", type="tabs", widgetcode={"tabs": "['a', 'b']"}),
    ]
    assert "x = tabs1[1].button()" in body(dashboards.create(widgets))


def test_columns_without_index(body, dashboards):
    widgets = [
        W(name="c", type="columns", widgetcode={}),
        W(name="x", type="button", masterwidget="c"),
    ]
    with pytest.raises(ValueError, match="index"):
        body(dashboards.create(widgets))


def test_inherited_widgets(body, dashboards):
    dashboards.create([b("a"), b("b", 4), b("c", 0)], publicid="base")
    widgets = [
        W(
            name="h",
            type="inherit",
            indent=4,
            condition="ok",
            widgetcode={"publicid": "base", "name": "a", "addchild": "TRUE"},
        )
    ]
    assert body(dashboards.create(widgets)) == (
        "\n    if ok:\n        \n        \n        a = st.button()\n            b = st.button()\n        "
    )


def test_inherited_widget_not_found(body, dashboards):
    widgets = [
        W(name="h", type="inherit", widgetcode={"publicid": "nada", "name": "a", "addchild": None})
    ]
    assert body(dashboards.create(widgets)) == "\n\n\n"


def test_inheritance_loop_is_an_error_that_names_it(generate, dashboards, installation):
    first = dashboards.create(
        [W(name="h", type="inherit", widgetcode={"publicid": "two", "name": "g"})], publicid="one"
    )
    dashboards.create(
        [W(name="g", type="inherit", widgetcode={"publicid": "one", "name": "h"})], publicid="two"
    )
    with pytest.raises(
        ValueError, match=r"Herança em ciclo: painel \d+, widget id \d+ -> .* -> painel \d+"
    ):
        generate(first)


def test_widget_that_inherits_itself(generate, dashboards):
    dashid = dashboards.create(
        [
            W(
                name="h",
                type="inherit",
                widgetcode={"publicid": "eu", "name": "*", "addchild": "true"},
            )
        ],
        publicid="eu",
    )
    with pytest.raises(ValueError, match="Herança em ciclo"):
        generate(dashid)


def test_a_dashboard_may_inherit_its_own_other_widget(body, dashboards):
    dashid = dashboards.create(
        [b("a"), W(name="h", type="inherit", widgetcode={"publicid": "mesmo", "name": "a"})],
        publicid="mesmo",
    )
    assert body(dashid).count("a = st.button()") == 2


LITERALS = [
    ('"5"', 5),
    ("'[1, 2]'", [1, 2]),
    ('"abc"', "abc"),
    ("abc", "abc"),
    ("'a", "'a"),
    ('"', ""),
    ("{'a': (1, None)}", {"a": (1, None)}),
    (7, 7),
    (None, None),
]


@pytest.mark.parametrize("text, value", LITERALS)
def test_limpar_valor(codegen, text, value):
    assert codegen.limpar_valor(text) == value


def test_inherited_data_frames_continue_the_count(body, dashboards):
    frame = {"data": "d", "height": "50vh"}
    dashboards.create([W(name="f", type="dataframe", widgetcode=frame)], publicid="quadros")
    widgets = [
        W(name="g", type="dataframe", widgetcode=frame),
        W(name="h", type="inherit", widgetcode={"publicid": "quadros", "name": "f"}),
        W(name="k", type="dataframe", widgetcode=frame),
    ]
    text = body(dashboards.create(widgets))
    heights = [line.strip() for line in text.split("\n") if "setDataFrameHeight" in line]
    assert heights == [f"setDataFrameHeight('50vh',{n})" for n in (1, 2, 3)]


@pytest.mark.parametrize("kind", ["DbInsert", "inherit", "sql", "for"])
def test_fragment_flag_opens_no_function_for_code_and_database_kinds(body, dashboards, kind):
    widget = {
        "fragment": "true",
        "pdatabase": "e",
        "table": "t",
        "fields": "f",
        "publicid": "x",
        "name": "y",
        "var": "i",
    }
    assert "def_frag" not in body(dashboards.create([W(name="w", type=kind, widgetcode=widget)]))
