"""The metric card: its HTML, the delta's colour and the image's side."""

import pytest
from streamlit.testing.v1 import AppTest


def card_page(arguments, older):
    import streamlit as st
    from utils.library import boardcodegen

    # The framework strips and dedents what it shows: keep the text the card hands it.
    markdown = st.markdown

    def kept(body, **options):
        st.session_state.handed = (body, options)
        return markdown(body, **options)

    st.markdown = kept
    try:
        draw = boardcodegen.st_metric_old if older else boardcodegen.st_metric
        st.session_state.returned = repr(draw(*arguments["args"], **arguments["kwargs"]))
    finally:
        st.markdown = markdown


def card(*args, older=False, **kwargs):
    app = AppTest.from_function(
        card_page, args=({"args": args, "kwargs": kwargs}, older), default_timeout=30
    )
    app.run()
    assert not app.exception, [e.message for e in app.exception]
    body, options = app.session_state["handed"]
    assert options == {"unsafe_allow_html": True}
    (shown,) = app.markdown
    assert shown.body == body.strip() or shown.body.split() == body.split()
    assert "DeltaGenerator" in app.session_state["returned"]
    return body


NEW_CARD = """
    <style>
        .responsive-control-k {
            display: flex;
            align-items: center;
            height: 100%;
            max-height: 150px;
            padding: 5px 5px;
            border-radius: 5px;
            margin-bottom: 5px;
            background-color: #fff;
            font-family: "Source Sans Pro", sans-serif;
            gap: 12px;
            transition: transform 0.2s ease, box-shadow 0.2s ease;
            box-shadow: 0 2px 6px rgba(0, 0, 0, 0.15);
        }

        .responsive-control-k:hover {
            transform: scale(1.02);
            box-shadow: 0 4px 12px rgba(0, 0, 0, 0.2);
        }

        .responsive-control-k img {
            max-height: 100px;
            width: auto;
            height: auto;
            border-radius: 4px;
            margin-left: 5px; margin-right:0px;
        }

        .text-container-k {
            display: flex;
            flex-direction: column;
            justify-content: center;
            flex: 1;
            min-width: 0;
        }

        .title-k {
            font-size: clamp(12px, 1.5vw, 18px);
            font-weight: 600;
            color: #333;
            word-break: break-word;
        }

        .value-k {
            font-size: clamp(20px, 3vw, 32px);
            font-weight: 800;
            color: #000;
            word-break: break-word;
        }

        .delta-k {
            font-size: clamp(10px, 1vw, 16px);
            color: red;
            font-weight: 600;
        }

        @media (max-width: 600px) {
            .responsive-control-k {
                flex-direction: column;
                align-items: center;
                text-align: center;
                gap: 6px;
                max-height: none;
            }

            .responsive-control-k img {
                max-height: 50px;
                margin: 0;
            }

            .text-container-k {
                align-items: center;
            }

            .title-k {
                font-size: 4vw;
            }

            .value-k {
                font-size: 7vw;
            }

            .delta-k {
                font-size: 3.5vw;
            }
        }
    </style>

    <div class="responsive-control-k">
        <div class="text-container-k">
            <div class="title-k">Vendas</div>
            <div class="value-k">1.234</div>
            <div class="delta-k">-5%</div>
        </div>
        <img src="logo.png" />
    </div>
    """


def test_the_card(installation):
    assert card("Vendas", "1.234", "#fff", "-5%", "-", "k", "logo.png", "right") == NEW_CARD


def test_the_older_card(installation):
    body = card("Vendas", 10, "blue", None, None, "k", older=True)
    assert body.startswith("<style>\n        .responsive-control-k {\n")
    assert "            transition: all 0.3s ease;\n\n        }\n" in body
    assert "            margin-right: 10px;\n" in body
    assert (
        "            .title-k {\n                font-size: 3vw; /* Ajuste para telas menores */\n"
        "            }\n            .value-k"
    ) in body
    assert body.endswith(
        '    </style>\n\n<div class="responsive-control-k">\n    <div class="text-container-k">\n'
        '        <div class="title-k">Vendas</div>\n'
        '        <div class="value-k">10</div><div class="delta-k"><br></div>\n'
        "    </div>\n</div>\n     "
    )


def card_key(body: str) -> str:
    return body.split(".responsive-control-", 1)[1].split(" ", 1)[0]


@pytest.mark.parametrize("older", [False, True], ids=["card", "older card"])
def test_cards_without_a_key_keep_their_own_colours(installation, older):
    # Each card's rules are its own: the last card's must not paint the others.
    red, blue = card("A", 1, "red", older=older), card("A", 1, "blue", None, None, "", older=older)
    assert card_key(red) != card_key(blue)
    for body, colour in ((red, "red"), (blue, "blue")):
        key = card_key(body)
        assert f"background-color: {colour};" in body
        assert body.count(f"-{key}") == body.count("-card") and "-None" not in body
    # Alike cards may share their rules: they are the same.
    assert card_key(card("A", 1, "red", older=older)) == card_key(red)


DELTAS = [
    # (delta, deltacolor, colour written, delta line)
    ("+1", "-", "red", "+1"),
    ("+1", False, "red", "+1"),
    ("+1", -1, "red", "+1"),
    ("+1", -0.5, "red", "+1"),
    ("+1", "green", "green", "+1"),
    ("+1", True, "True", "+1"),
    ("+1", 0, "0", "+1"),
    ("+1", None, "None", "+1"),
    (0, "-", "blue", "<br>"),
    ("", "-", "blue", "<br>"),
]


@pytest.mark.parametrize("delta, deltacolor, colour, line", DELTAS)
def test_delta(installation, delta, deltacolor, colour, line):
    body = card("L", "V", "#000", delta=delta, deltacolor=deltacolor, key="d")
    assert f"            color: {colour};\n            font-weight: 600;" in body
    assert f'<div class="delta-d">{line}</div>' in body


@pytest.mark.parametrize(
    "img, side, left, right, margin",
    [
        ("a.png", "left", '<img src="a.png" />', "", "margin-right: 4px;"),
        ("a.png", "top", "", "", "margin-right: 4px;"),
        ("", "right", "", "", "margin-right: 4px;"),
    ],
)
def test_image_side(installation, img, side, left, right, margin):
    body = card("L", "V", "#000", img=img, imgdirection=side, key="i")
    assert f'<div class="responsive-control-i">{left}\n' in body
    assert f"\n        {right}\n    </div>" in body
    assert f"            {margin}\n" in body


def test_markup_in_the_label_takes_effect(installation):
    assert '<div class="title-b"><b>Forte</b></div>' in card("<b>Forte</b>", 1, "#000", key="b")
