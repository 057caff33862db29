"""The chart widget in Chromium: every kind drawn, with nothing fetched from another site."""

from playwright.sync_api import expect

from .browsing import screenshot, wait_idle

KINDS = [
    "line",
    "bar",
    "horizontal_bar",
    "pie",
    "donut",
    "scatter",
    "bubble",
    "gantt",
    "gauge",
    "gauge_half",
    "clock",
]


def test_every_kind_draws_in_the_browser(page, test_app):
    base = test_app("charts")
    elsewhere = []
    page.on(
        "request",
        lambda r: None if r.url.startswith((base, "data:", "about:")) else elsewhere.append(r.url),
    )
    page.goto(base)
    expect(page.get_by_role("heading", name="Gráficos")).to_be_visible()
    wait_idle(page)
    frames = page.locator("iframe")
    expect(frames).to_have_count(len(KINDS) + 1)
    for index, kind in enumerate(KINDS):
        frame = frames.nth(index)
        frame.scroll_into_view_if_needed()
        chart = frame.content_frame.locator("svg.pygal-chart")
        expect(chart).to_be_visible()
        expect(chart.locator(".title")).to_have_text(f"Gráfico {kind}")
        # The chart has drawn its series: shapes with the series colours.
        assert chart.locator(".series .reactive").count() > 0, kind
        box = chart.bounding_box()
        assert box["width"] > 300 and box["height"] > 200, (kind, box)
        frame.screenshot(path=str(screenshot(page, "charts-page").parent / f"chart-{kind}.png"))
    assert elsewhere == []

    small = frames.nth(len(KINDS)).bounding_box()
    assert (round(small["width"]), round(small["height"])) == (400, 300)
    screenshot(page, "charts-page")
