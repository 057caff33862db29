"""The blocked windows of the task page in Chromium, with a file that cannot be read: its grids
run in the browser, and the warning outlives their runs; the file stays as it was."""

import pytest
from browser import browsing as ui
from harness import signed_user

pytestmark = pytest.mark.browser


def test_a_damaged_file_keeps_its_warning_and_its_bytes(tasks, installation, app_server, page):
    signed_user(installation, "raiz", "superadmin", "Raiz", password="segredo")
    damaged = installation.home / "blocked_windows.json"
    damaged.write_text('{"0": [["08:00", ', encoding="utf-8")
    try:
        ui.log_in(page, app_server, "raiz", "segredo")
        page.goto(f"{app_server}/tasks")
        ui.settle(page)
        page.get_by_text("Intervalos de bloqueio de execução do Scheduler").click()
        ui.settle(page, 1000)  # the day grids report, and the section runs again
        warning = page.get_by_text("Falha ao ler JSON:")
        warning.wait_for()
        page.get_by_role("button", name="Salvar em disco").click()
        ui.settle(page)
        assert warning.is_visible()
        page.get_by_text("não pôde ser lido e ficou como estava").wait_for()
        warning.scroll_into_view_if_needed()
        ui.screenshot(page, "tasks_blocked_windows_damaged")
        assert damaged.read_text(encoding="utf-8") == '{"0": [["08:00", '
    finally:
        damaged.unlink(missing_ok=True)
