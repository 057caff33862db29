"""A user's own name as the browser draws it: as typed, never as markup."""

import re

import pytest

pytestmark = pytest.mark.browser

NAMES = [
    "**Ana** _b_ ~~c~~ `d`",
    "[site](http://127.0.0.1:9/) ![i](http://127.0.0.1:9/i.png) <img src=http://127.0.0.1:9/j>",
    ":smile: :material/home: :red[vermelho] :rainbow-background[x]",
    "$$x^2$$ e $y$ e \\(z\\)",
    "www.exemplo.com ana@exemplo.com http://exemplo.com",
]


@pytest.mark.parametrize("name", NAMES)
def test_the_welcome_title_shows_the_name_as_typed(records, app_server, fresh, ui, name):
    records.user("chefe@x.com", "superadmin", password="raiz-123")  # past the first start
    records.user("nome@x.com", "user", password="dela-123", fullname=name)
    page = fresh()
    ui.log_in(page, app_server, "nome@x.com", "dela-123")
    heading = page.get_by_role("heading", name=re.compile("^Olá"))
    shown = heading.inner_text().replace("\u2060", "")
    assert shown == f"Olá, {name}"
    # Only the title's own anchor: no link, image, emphasis, icon or formula of the name.
    drawn = (
        "a:not([href^='#']), img, strong, em, code, del, .katex, span[style], [data-testid*=Icon]"
    )
    assert heading.locator(drawn).count() == 0, heading.inner_html()
