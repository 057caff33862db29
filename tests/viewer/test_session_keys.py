"""What ids and names reach in the session: a public id never reaches another dashboard's
caches."""

from .viewing import markdown, view


def published(board, text, publicid=None):
    dashboard = board.dashboard(public=True, publicid=publicid)
    board.widgets(
        dashboard, [{"name": "oi", "type": "markdown", "widgetcode": {"body": repr(text)}}]
    )
    board.publish(dashboard)
    return dashboard


def test_a_public_id_shaped_like_a_cache_key_leaves_the_other_dashboard_alone(board):
    first = published(board, "painel um")
    shaped = published(board, "painel dois", publicid=f"code_{first}")
    at = view({"dashboard_id": f"code_{first}"})
    assert "painel dois" in markdown(at)
    at.query_params["dashboard_id"] = str(first)
    at.session_state["first_load"] = True
    at.run()
    assert not at.exception
    assert "painel um" in markdown(at) and "painel dois" not in markdown(at)
    at.query_params["dashboard_id"] = f"code_{first}"
    at.run()
    assert "painel dois" in markdown(at), shaped
