"""The text of widget blocks: the frame every kind shares, and the keyword arguments."""

import re

import pytest

W = dict  # one widget row


def one(body, dashboards, *widgets, **options):
    return body(dashboards.create(widgets), **options)


def test_header_and_preamble_of_an_empty_dashboard(generate, dashboards):
    text = generate(dashboards.create())
    first, rest = text.split("\n", 1)
    assert re.fullmatch(
        r"#Código gerado via sistema em \d{4}-\d\d-\d\d \d\d:\d\d:\d\d(\.\d{6})?", first
    )
    assert rest == (
        "sys_aggrid_theme = None\n"
        "global contextoglobal\n"
        "custom_theme_str = get_Param('sys_aggrid_customtheme',None)\n"
        "if custom_theme_str:\n"
        "    try:\n"
        "        sys_aggrid_theme = build_theme_from_dict(json.loads(custom_theme_str))\n"
        "    except Exception as e:\n"
        "        st.error(f'{e}')\n"
        "st.session_state.columns_def = []\n"
        "prefixos_bloqueados = ('dt', 'data', 'date', 'hr', 'hora', 'hour')\n"
        "st.session_state.wdg_columns_def = []\n"
        "myparameters = st.session_state.myparameters\n"
        "logger = st.session_state.get('logger',None)\n"
        "user_data_fullname = st.session_state.get('user_data',{}).get('fullname','SEM LOGIN')\n"
        "_dash_scope = globals().get('_dash_scope') or ''\n"
    )


def test_worked_example_of_a_block(body, dashboards):
    widgets = [
        W(name="cols", type="columns", widgetcode={"spec": "2"}),
        W(
            name="sel",
            type="selectbox",
            indent=4,
            masterwidget="cols",
            masterwidgetindex=1,
            condition="x > 0",
            widgetcode={"label": '"Loja"', "on_change": "", "after": "openDash(sel)"},
        ),
    ]
    assert one(body, dashboards, *widgets) == (
        "\ncols = st.columns(spec=2)"
        '\n    if x > 0:\n        sel = cols[1].selectbox(label="Loja")'
        "\n        if sel:\n            openDash(sel)"
    )


CASES = [
    # (id, widgets, expected text after the preamble)
    (
        "keywords in stored order, empty key becomes the name",
        [
            W(
                name="qty",
                type="number_input",
                widgetcode={"label": '"Quantidade"', "step": "5", "key": ""},
            )
        ],
        '\nqty = st.number_input(label="Quantidade",step=5,key=_dash_scope+"qty")',
    ),
    (
        "values that are not texts in their Python form",
        [
            W(
                name="c",
                type="checkbox",
                widgetcode={"value": True, "n": 3, "l": [1, 2], "d": {"a": 1}, "z": None},
            )
        ],
        "\nc = st.checkbox(value=True,n=3,l=[1, 2],d={'a': 1})",
    ),
    (
        "a kind nobody names is a call on its container; no keywords",
        [W(name="m", type="metric", widgetcode={})],
        "\nm = st.metric()",
    ),
    (
        "side bar",
        [W(name="t", type="text_input", masterwidget="sidebar", widgetcode={"label": '"Nome"'})],
        '\nt = st.sidebar.text_input(label="Nome")',
    ),
    (
        "a container widget by name",
        [
            W(name="exp", type="expander", widgetcode={"label": '"Mais"'}),
            W(name="t", type="text_input", indent=0, masterwidget="exp", widgetcode={}),
        ],
        '\nexp = st.expander(label="Mais")\nt = exp.text_input()',
    ),
    (
        "own code in the side bar under its with line",
        [
            W(
                name="p",
                type="python",
                indent=4,
                masterwidget="sidebar",
                widgetcode={"code": "x = 1\ny = 2"},
            )
        ],
        "\n    with st.sidebar:\n        \n        \n        x = 1\n        y = 2",
    ),
    (
        "openDialogDash in a container: two with lines",
        [
            W(name="c", type="container", widgetcode={}),
            W(
                name="d",
                type="openDialogDash",
                masterwidget="c",
                widgetcode={"pDashID": "'vendas'"},
            ),
        ],
        "\nc = st.container()\nwith c:\n    \n    \n    with c:\n        d = openDialogDash(pDashID='vendas')",
    ),
    (
        "bare call in a container; its after block returns to the block indent",
        [
            W(name="c", type="container", widgetcode={}),
            W(
                name="v",
                type="validade_cpf",
                masterwidget="c",
                widgetcode={"cpf": "doc", "on_click": "", "after": "st.write(v)"},
            ),
        ],
        "\nc = st.container()\n\nwith c:\n    v = validade_cpf(cpf=doc)\nif v:\n    st.write(v)",
    ),
    (
        "condition and fragment",
        [
            W(
                name="b",
                type="button",
                indent=4,
                condition="ok",
                widgetcode={"label": '"Ir"', "fragment": "TRUE"},
            )
        ],
        "\n    if ok:\n        @st.fragment\n        def def_frag_b():\n            "
        'b = st.button(label="Ir")'
        "\n            return b\n        b = def_frag_b()\n\n",
    ),
    (
        "fragment false, empty or absent opens nothing",
        [
            W(name="b", type="button", widgetcode={"fragment": "false"}),
            W(name="c", type="button", widgetcode={}),
        ],
        "\nb = st.button()\nc = st.button()",
    ),
    (
        "own code with the fragment flag gets no function nobody calls",
        [W(name="p", type="python", widgetcode={"code": "x = 1", "fragment": "true"})],
        "\n\nx = 1",
    ),
    (
        "before lines",
        [W(name="b", type="button", widgetcode={"before": "a = 1\nb = 2\nc = 3", "label": '"x"'})],
        '\n\na = 1\nb = 2\nc = 3\nb = st.button(label="x")',
    ),
    (
        "editor imports",
        [W(name="q", type="st_quill", widgetcode={}), W(name="a", type="st_ace", widgetcode={})],
        "\nfrom streamlit_quill import st_quill\nq = st_quill()\nfrom streamlit_ace import st_ace\na = st_ace()",
    ),
    (
        "null on_change reads as empty: the after text runs after the call",
        [W(name="s", type="selectbox", widgetcode={"on_change": None, "after": "go()"})],
        "\ns = st.selectbox()\nif s:\n    go()",
    ),
]


@pytest.mark.parametrize("widgets, expected", [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_block_text(body, dashboards, widgets, expected):
    assert one(body, dashboards, *widgets) == expected


def test_marker_lines_and_comment(body, dashboards):
    widgets = [
        W(name="b", type="button", comment='Botão "principal"', widgetcode={}),
        W(name="d", type="Db", widgetcode={"pdatabase": ""}),
        W(name="p", type="python", widgetcode={"code": "pass"}),
    ]
    assert one(body, dashboards, *widgets, onlyToShow=True) == (
        '\n### start of Name: b - Type: button ###\n"""\nBotão "principal"\n"""\n\nb = st.button()'
        "\n### end of Name: b - Type: button ###\n###\n"
        "\n### start of Name: d - Type: Db ###\n\nd = Db(pdatabase=None)\n"
        "\n### start of Name: p - Type: python ###\n\npass"
        "\n### end of Name: p - Type: python ###\n###\n"
    )


def test_comments_and_test_mode_change_nothing(generate, dashboards):
    dashid = dashboards.create(
        [W(name="#off", type="button", widgetcode="not json"), W(name="b", type="button")]
    )
    plain = generate(dashid).split("\n", 1)[1]
    assert plain.endswith("or ''\n\nb = st.button()")
    assert generate(dashid, test_mode=True).split("\n", 1)[1] == plain


def test_a_data_frame_never_gets_after_code(body, dashboards):
    text = one(
        body,
        dashboards,
        W(
            name="df",
            type="dataframe",
            widgetcode={"data": "x", "height": "300", "on_change": "", "after": "st.write(1)"},
        ),
    )
    assert "if df:" not in text and "st.write(1)" not in text
