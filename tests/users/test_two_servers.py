"""Two servers on one database behind one address: a login made on one and handed over by the
other holds, and so does a logout."""

import re
import socket
import threading

import pytest
from harness import WEB, AppProcess, free_port

pytestmark = pytest.mark.browser


class SplittingProxy:
    """One address for two servers: the page's live connection (the websocket, where the runs
    and so the logins happen) goes to the first, every other request to the second."""

    def __init__(self, runs_on: int, posts_to: int):
        self.port = free_port()
        self.targets = {True: runs_on, False: posts_to}
        self.seen = {True: 0, False: 0}
        self.listener = socket.create_server(("127.0.0.1", self.port))
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            threading.Thread(target=self._serve, args=(client,), daemon=True).start()

    def _serve(self, client):
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = client.recv(65536)
            if not chunk:
                client.close()
                return
            head += chunk
        live = b"upgrade: websocket" in head.lower()
        self.seen[live] += 1
        upstream = socket.create_connection(("127.0.0.1", self.targets[live]))
        upstream.sendall(head)
        for source, sink in ((client, upstream), (upstream, client)):
            threading.Thread(target=self._pipe, args=(source, sink), daemon=True).start()

    @staticmethod
    def _pipe(source, sink):
        try:
            while chunk := source.recv(65536):
                sink.sendall(chunk)
        except OSError:
            pass
        finally:
            for end in (source, sink):
                try:
                    end.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass

    def close(self):
        self.listener.close()


@pytest.fixture
def two_servers(installation, tmp_path):
    with (
        AppProcess(WEB, installation.home, tmp_path / "a.log") as first,
        AppProcess(WEB, installation.home, tmp_path / "b.log") as second,
    ):
        proxy = SplittingProxy(first.port, second.port)
        yield proxy
        proxy.close()


def login_cookies(page):
    return [c for c in page.context.cookies() if c["name"] == "qorva_login"]


def test_a_login_and_a_logout_hold_across_two_servers(records, two_servers, fresh, ui):
    records.user("ana@x.com", "user", password="certa", fullname="Ana")
    base = f"http://127.0.0.1:{two_servers.port}"
    page = fresh()
    ui.log_in(page, base, "ana@x.com", "certa")  # waits for the cookie: the second server's
    page.reload()
    ui.wait_idle(page)
    page.get_by_role("heading", name="Olá, Ana").wait_for()
    assert two_servers.seen[True] >= 2 and two_servers.seen[False] >= 2

    page.get_by_role("button", name=re.compile("Ana")).first.click()
    page.get_by_role("button", name=re.compile("Sair")).click()
    ui.wait_idle(page)
    page.get_by_label("Identificação").wait_for()
    deadline = 100
    while login_cookies(page) and deadline:
        page.wait_for_timeout(100)
        deadline -= 1
    assert login_cookies(page) == []
    page.reload()
    ui.wait_idle(page)
    assert page.get_by_label("Identificação").count() == 1
