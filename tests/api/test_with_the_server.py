"""`qorva serve` starts the API beside the application when sys_api_start is true."""

import json
import socket
import time

import httpx
import pytest

from .test_front_door import pipelined, read_answers


@pytest.fixture
def api_settings(world):
    def store(**values):
        for key, value in values.items():
            world.run(
                "insert into param (key, value) values (%s, %s) "
                "on conflict (key) do update set value = excluded.value",
                key,
                value,
            )

    yield store
    world.run("delete from param where key like 'sys_api_%%'")


def test_the_server_starts_the_api(world, api_settings, installation, start_qorva, unused_port):
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        api_port = probe.getsockname()[1]
    api_settings(sys_api_start="True", sys_api_host="127.0.0.1", sys_api_port=str(api_port))
    user = world.user("ana@example.com", token="t")
    world.grant_task(world.task("soma"), user=user)
    qorva = start_qorva("serve", "--home", str(installation.home), "--port", str(unused_port))
    qorva.wait_until_healthy(f"http://127.0.0.1:{unused_port}")
    assert f"Qorva API: http://127.0.0.1:{api_port}" in qorva.output

    deadline = time.monotonic() + 30
    while True:
        try:
            answer = httpx.post(
                f"http://127.0.0.1:{api_port}/api",
                content='{"soma": {"a": 1, "b": 2}}',
                auth=("ana@example.com", "t"),
            )
            break
        except httpx.ConnectError:
            assert time.monotonic() < deadline
            time.sleep(0.2)
    assert answer.json()["soma"] == 3

    # Requests pipelined in one write are each answered, in order, without a time-out between.
    burst = [("POST", "/api", b'{"soma": {"a": %d, "b": 1}}' % n) for n in range(3)]
    burst += [("GET", "/doc/soma", b"")] * 3
    # The same when the caller ends its side of the connection once they are sent.
    for ends in (False, True):
        with socket.create_connection(("127.0.0.1", api_port)) as sock:
            started = time.monotonic()
            sock.sendall(b"".join(pipelined(*r, auth=("ana@example.com", "t")) for r in burst))
            if ends:
                sock.shutdown(socket.SHUT_WR)
            answers = read_answers(sock, until=3)
        assert [status for status, *_ in answers] == [200] * len(burst)
        assert [json.loads(body)["soma"] for _, body, _ in answers[:3]] == [1, 2, 3]
        assert answers[-1][2] - started < 2
    assert qorva.stop() == 0


def test_without_the_setting_no_api_starts(api_settings):
    from qorva import api

    api_settings(sys_api_start="false")
    assert api.start_if_enabled() is None


def test_a_taken_port_is_said_in_one_line_and_no_start_is_announced(api_settings, capsys):
    from qorva import api

    with socket.socket() as taken:
        taken.bind(("127.0.0.1", 0))
        taken.listen()
        port = taken.getsockname()[1]
        api_settings(sys_api_start="true", sys_api_host="127.0.0.1", sys_api_port=str(port))
        assert api.start_if_enabled() is None
    said = capsys.readouterr()
    assert said.out.splitlines() == [
        f"Qorva API not started: port {port} on 127.0.0.1 is not free: Address already in use"
    ]
    assert "Errno" not in said.out + said.err


@pytest.mark.parametrize("port", ["0", "70000", "-1", "http", "8502.5"])
def test_a_setting_that_names_no_port_is_said_and_nothing_is_bound(api_settings, capsys, port):
    from qorva import api

    api_settings(sys_api_start="true", sys_api_host="127.0.0.1", sys_api_port=port)
    assert api.start_if_enabled() is None
    said = capsys.readouterr()
    assert said.out.splitlines() == [
        f"Qorva API not started: sys_api_port is not a port number (1 to 65535): {port!r}"
    ]
