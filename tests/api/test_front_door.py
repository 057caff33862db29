"""What a request may cost the API before its caller is known: the body's size, slow headers and
bodies, and the time that wrong credentials take and tell."""

import base64
import json
import select
import socket
import threading
import time
from concurrent.futures import ThreadPoolExecutor

import httpx
import pytest
from harness import counted_hashing, serving_api, start_api
from qorva import api

ANA = ("ana@example.com", "senha-da-ana")
HUGE = 500 * 1024 * 1024
CHUNK = b"x" * (1024 * 1024)
UNREAD = 64 * 1024 * 1024  # more than a refused body's limit and the sockets' buffers hold


@pytest.fixture
def ana(world):
    user = world.user(ANA[0], token=ANA[1])
    world.grant_task(world.task("soma"), user=user)
    return user


@pytest.fixture
def tight():
    with serving_api(api.Limits(max_body_mb=1, header_timeout=0.5, idle_timeout=0.5)) as port:
        yield port


def head(path="/api", auth=None, length=None) -> bytes:
    lines = [f"POST {path} HTTP/1.1", "Host: api"]
    if auth:
        lines.append("Authorization: Basic " + base64.b64encode(":".join(auth).encode()).decode())
    lines.append(
        f"Content-Length: {length}" if length is not None else "Transfer-Encoding: chunked"
    )
    return ("\r\n".join(lines) + "\r\n\r\n").encode()


def push(port, request_head: bytes, chunked: bool, total=HUGE, limit=5.0) -> tuple[int, int]:
    """Sends the head, then body bytes as fast as the server takes them, until it answers;
    gives the answer's status and the body bytes the server took before it. Those bytes, not
    the seconds, tell a refusal at the limit from a body read whole: on a busy machine a
    prompt refusal can take a second, but a whole body is hundreds of megabytes."""
    piece = b"%x\r\n%s\r\n" % (len(CHUNK), CHUNK) if chunked else CHUNK
    with socket.create_connection(("127.0.0.1", port)) as sock:
        started = time.monotonic()
        sock.sendall(request_head)
        sock.setblocking(False)
        sent, answer = 0, b""
        while time.monotonic() - started < limit:
            writers = [sock] if sent < total else []
            readable, writable, _ = select.select([sock], writers, [], 0.1)
            if readable:
                try:
                    data = sock.recv(65536)
                except ConnectionResetError:
                    data = b""
                answer += data
                if b"\r\n" in answer or not data:
                    break
            elif writable:
                try:
                    sent += sock.send(piece)
                except (BrokenPipeError, ConnectionResetError):
                    sent = total
    assert answer.startswith(b"HTTP/1.1 "), answer[:80]
    return int(answer.split()[1]), sent


def resident_bytes() -> int:
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) * 1024
    raise AssertionError("no VmRSS")


def test_huge_bodies_are_refused_unread(world, ana, api_base):
    port = int(api_base.rsplit(":", 1)[1])
    push(port, head(length=2), chunked=False, total=2)  # the service warm
    before = resident_bytes()
    cases = [(head(auth=("ana@example.com", "errada"), length=HUGE), False)] * 8
    cases += [(head(), True)] * 8  # streamed, nothing declared, no credentials
    results = [None] * len(cases)

    def one(n, request_head, chunked):
        results[n] = push(port, request_head, chunked)

    threads = [threading.Thread(target=one, args=(n, *case)) for n, case in enumerate(cases)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(30)
    grown = resident_bytes() - before
    assert [status for status, _ in results] == [413] * 8 + [401] * 8
    assert max(sent for _, sent in results) < UNREAD, results
    assert grown < 50 * 1024 * 1024, f"{grown / 2**20:.0f} MiB more"


def test_an_oversized_body_of_a_known_caller_is_413_as_it_passes_the_limit(ana, tight):
    declared, _ = push(tight, head(auth=ANA, length=2 * 1024 * 1024), chunked=False)
    streamed, sent = push(tight, head(auth=ANA), chunked=True)
    assert (declared, streamed) == (413, 413)
    assert sent < UNREAD
    within = json.dumps({"soma": {"a": 1, "b": 2}}).encode() + b" " * 900_000
    status, _ = push(tight, head(auth=ANA, length=len(within)) + within, chunked=False, total=0)
    assert status == 200


@pytest.mark.parametrize(
    "line", ["POST /nowhere HTTP/1.1", "PUT /doc/soma HTTP/1.1", "DELETE /api HTTP/1.1"]
)
def test_a_body_after_an_answer_from_no_route_is_not_taken_in(line, tight):
    """An unknown route or a method not allowed answers before the body is read: the connection
    then closes, rather than swallow an endless body with no credentials."""
    request_head = f"{line}\r\nHost: api\r\nTransfer-Encoding: chunked\r\n\r\n".encode()
    closed, sent = sent_until_closed(tight, request_head, 3)
    assert closed, f"still open after {sent / 2**20:.0f} MiB"


def test_a_caller_that_sends_on_after_a_refusal_is_cut_off_soon(ana):
    """The close after a refusal reads and drops what still comes, for the caller to read its
    answer, but neither for the whole idle time-out nor without end."""
    limits = api.Limits(max_body_mb=1, header_timeout=30, idle_timeout=30)
    with serving_api(limits) as port:
        wrong = head(auth=("ana@example.com", "errada"))
        closed, sent = sent_until_closed(port, wrong, 10, read_end=False)
    assert closed and sent < UNREAD, f"{sent / 2**20:.0f} MiB"


def sent_until_closed(port, request_head: bytes, seconds: float, read_end=True):
    """Sends the head, then a chunked body without end; whether within `seconds` the server
    ended the connection (with read_end, its end of the stream is enough; else it must take no
    more bytes), and the body bytes sent until then."""
    piece = b"%x\r\n%s\r\n" % (len(CHUNK), CHUNK)
    with socket.create_connection(("127.0.0.1", port)) as sock:
        sock.sendall(request_head)
        sock.settimeout(0.2)
        started, sent, closed = time.monotonic(), 0, False
        while not closed and time.monotonic() - started < seconds:
            try:
                sent += sock.send(piece)
                readable, _, _ = select.select([sock], [], [], 0)
                closed = bool(readable) and sock.recv(1 << 20) == b"" and read_end
            except (BrokenPipeError, ConnectionResetError):
                closed = True
            except TimeoutError:
                pass
    return closed, sent


def test_slow_headers_and_a_silent_body_lose_their_connection(ana, tight):
    with socket.create_connection(("127.0.0.1", tight)) as sock:
        sock.settimeout(5)
        started = time.monotonic()
        sock.sendall(b"POST /api HTTP/1.1\r\n")
        for line in (b"Host: api\r\n", b"X-Slow: 1\r\n", b"X-Slow: 2\r\n"):
            time.sleep(0.2)
            try:
                sock.sendall(line)
            except (BrokenPipeError, ConnectionResetError):
                break
        try:
            closed = sock.recv(100) == b""
        except ConnectionResetError:
            closed = True
        assert closed and time.monotonic() - started < 2
    with socket.create_connection(("127.0.0.1", tight)) as sock:
        sock.settimeout(5)
        sock.sendall(head(auth=ANA, length=100) + b'{"soma": ')
        answer = sock.recv(1000)
        assert answer.startswith(b"HTTP/1.1 408"), answer


def test_wrong_logins_cost_the_same_known_or_unknown(world, ana, client):
    world.user("sem@example.com")  # an account without an API password
    logins = [ANA[0], "ninguem@example.com", "sem@example.com"]
    # Longer than a hash block, within what a header may hold.
    with counted_hashing("errada" * 200) as tally:
        for _ in range(2):  # within the free tries of the address
            for login in logins:
                tally.begin(login)
                answer = client.post("/api", content="{}", auth=(login, tally.typed.decode()))
                assert answer.status_code == 401
    assert tally.same_for(logins), (tally.rounds, tally.reads)


def test_wrong_guesses_wait_longer_and_longer_and_the_owner_still_gets_in(ana, client, monkeypatch):
    waits = []  # what the throttle asked of each try, in order
    begin = api.throttle.api.begin
    monkeypatch.setattr(
        api.throttle.api, "begin", lambda *key: waits.append(begin(*key)) or waits[-1]
    )

    def seconds(auth):
        started = time.perf_counter()
        answer = client.post("/api", content='{"soma": {"a": 1}}', auth=auth)
        return answer.status_code, time.perf_counter() - started

    tries = [seconds((ANA[0], "errada")) for _ in range(api.throttle.FREE + 2)]
    assert {status for status, _ in tries} == {401}
    first = api.throttle.FIRST_WAIT
    assert waits == pytest.approx([0.0] * api.throttle.FREE + [first, 2 * first], abs=0.05)
    # Each throttled try is answered no sooner than its wait: a busy machine only adds to it.
    assert all(spent >= wait for (_, spent), wait in zip(tries, waits, strict=False))
    status, _ = seconds(ANA)  # the owner waits too, but a bounded time
    assert status == 200 and waits[-1] <= api.throttle.LONGEST_WAIT


def test_guesses_sent_side_by_side_take_turns_and_the_rest_are_refused_unchecked(
    ana, api_base, monkeypatch
):
    # What the throttle asked of each try, and the password work done, are counted: under a
    # busy machine's load the seconds say little.
    waits = []
    begin = api.throttle.api.begin
    monkeypatch.setattr(
        api.throttle.api, "begin", lambda *key: waits.append(begin(*key)) or waits[-1]
    )

    def guess(_):
        with httpx.Client(base_url=api_base, timeout=60) as own:
            answer = own.post("/api", content="{}", auth=(ANA[0], "errada"))
            return answer.status_code, answer.headers.get("retry-after")

    with counted_hashing("errada") as tally, ThreadPoolExecutor(40) as pool:
        tally.begin("guesses")
        answers = list(pool.map(guess, range(40)))
    checked = [after for status, after in answers if status == 401]
    refused = [after for status, after in answers if status == 429]
    assert len(checked) + len(refused) == len(answers), answers
    assert len(checked) <= api.throttle.FREE + 6, answers  # the free ones and a few turns
    longest = api.throttle.LONGEST_WAIT
    assert refused and set(refused) == {str(int(longest))}, refused
    # The refused are answered at once and unchecked: no wait, no password derived.
    assert sorted(waits)[len(checked) :] == [api.throttle.REFUSED] * len(refused)
    assert max(sorted(waits)[: len(checked)]) <= longest
    assert tally.rounds["guesses"] == [len(checked) * 600_000]

    time.sleep(longest)  # as Retry-After asks: then the owner gets in, within the longest wait
    with httpx.Client(base_url=api_base, timeout=60) as own:
        answer = own.post("/api", content='{"soma": {"a": 1}}', auth=ANA)
    assert answer.status_code == 200
    assert waits[-1] <= longest


def read_answers(sock, until: float) -> list[tuple[int, bytes, float]]:
    """The answers a connection gives until it closes or `until` seconds pass with nothing new:
    (status, body, when it was whole) in order."""
    import h11

    conn = h11.Connection(h11.CLIENT)
    conn.send(h11.Request(method="GET", target="/", headers=[("Host", "api")]))  # our side
    conn.send(h11.EndOfMessage())
    answers, status, body = [], None, b""
    sock.settimeout(until)
    while True:
        event = conn.next_event()
        if event is h11.NEED_DATA:
            try:
                data = sock.recv(65536)
            except TimeoutError:
                return answers
            conn.receive_data(data)
            if not data:
                return answers
        elif isinstance(event, h11.Response):
            status, body = event.status_code, b""
        elif isinstance(event, h11.Data):
            body += event.data
        elif isinstance(event, h11.EndOfMessage):
            answers.append((status, body, time.monotonic()))
            if conn.our_state is h11.MUST_CLOSE or conn.their_state is h11.MUST_CLOSE:
                return answers
            conn.start_next_cycle()
            conn.send(h11.Request(method="GET", target="/", headers=[("Host", "api")]))
            conn.send(h11.EndOfMessage())
        elif isinstance(event, h11.ConnectionClosed):
            return answers


def pipelined(method, path, body=b"", auth=ANA, *headers) -> bytes:
    token = base64.b64encode(":".join(auth).encode()).decode()
    lines = [f"{method} {path} HTTP/1.1", "Host: api", f"Authorization: Basic {token}", *headers]
    if method != "GET":
        lines.append(f"Content-Length: {len(body)}")
    return ("\r\n".join(lines) + "\r\n\r\n").encode() + body


GOOD = ("POST", "/api", b'{"soma": {"a": 1, "b": 1}}')
DOC = ("GET", "/doc/soma", b"")
WRONG = ("POST", "/api", b'{"soma": {}}' + b" " * 900_000, ("ana@example.com", "errada"))
OVER = ("POST", "/api", b"x" * (2 * 1024 * 1024))


@pytest.mark.parametrize("caller", ["reads", "ends its side", "reads late"])
@pytest.mark.parametrize(
    "requests, statuses",
    [
        ([DOC] * 3, [200] * 3),
        ([("POST", "/api", b'{"soma": {"a": %d, "b": 1}}' % n) for n in range(3)], [200] * 3),
        ([DOC, GOOD, ("GET", "/nada", b"")], [200, 200, 404]),
        ([DOC, ("GET", "/doc/soma", b"", ANA, "Connection: close"), DOC], [200, 200]),
        # A refusal before the body is read ends the connection at once: what follows is unread.
        ([GOOD, WRONG, GOOD], [200, 401]),
        ([GOOD, OVER, GOOD], [200, 413]),
        # More answers than the caller's buffer holds are still all read after the refusal.
        ([DOC] * 40 + [WRONG, DOC], [200] * 40 + [401]),
        ([DOC, GOOD] * 20 + [OVER, DOC], [200] * 40 + [413]),
    ],
)
def test_pipelined_requests_are_answered_in_order_or_the_connection_ends(
    world, ana, requests, statuses, caller
):
    """Requests sent in one write, by a caller that reads as they come, one that ends its side
    of the connection once they are sent (a shell pipe into a socket), and one that reads only
    later through a small buffer."""
    limits = api.Limits(max_body_mb=1, header_timeout=10, idle_timeout=10)
    with serving_api(limits) as port, socket.socket() as sock:
        if caller == "reads late":
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        sock.connect(("127.0.0.1", port))
        started = time.monotonic()
        sending = threading.Thread(
            target=send_all,
            args=(sock, b"".join(pipelined(*request) for request in requests), caller),
        )
        sending.start()
        late = 1.0 if caller == "reads late" else 0.0
        time.sleep(late)
        answers = read_answers(sock, until=3)
        closed = time.monotonic()
        sending.join(10)
        if len(statuses) < len(requests) or caller == "ends its side":
            # The server closed its end at once: no idle time-out was waited out.
            assert answers and closed - answers[-1][2] < 1
            sock.settimeout(2)
            assert sock.recv(65536) == b""
    assert [status for status, *_ in answers] == statuses
    assert answers[-1][2] - started < 2 + late  # each came at once, none after a time-out
    for (_, path, body, *_), (status, answer, _) in zip(requests, answers, strict=False):
        if path == "/api" and status == 200:
            assert json.loads(answer)["soma"] == json.loads(body)["soma"]["a"] + 1


def send_all(sock, data: bytes, caller: str) -> None:
    try:
        sock.sendall(data)
        if caller == "ends its side":
            sock.shutdown(socket.SHUT_WR)
    except OSError:
        pass  # a refused body may be cut off


@pytest.mark.parametrize("ending", ["waits", "stops"])
def test_a_caller_that_never_reads_holds_no_connection_nor_the_stop(ending):
    """A caller that sends requests and never reads the answers: once they fill the sockets'
    buffers the server can write nothing more. It lets such a connection go within the idle
    time-out and the linger, and its stop does not wait on it."""
    limits = api.Limits(max_body_mb=1, header_timeout=0.5, idle_timeout=0.5)
    port, instance, serving = start_api(limits)
    try:
        with socket.socket() as sock:
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            sock.connect(("127.0.0.1", port))
            sock.settimeout(5)
            request = b"GET /nada-%s HTTP/1.1\r\nHost: api\r\n\r\n" % (b"x" * 2000)
            try:
                for _ in range(20000):  # some megabytes of answers, none read
                    sock.sendall(request)
            except (TimeoutError, OSError):
                pass  # the server stopped reading: its answers are stuck
            if ending == "stops":
                instance.should_exit = True
                serving.join(5)
                assert not serving.is_alive(), "the stop waits on a caller that never reads"
            else:
                time.sleep(3)
                assert not server_side_open(port), "the connection outlives its time-outs"
    finally:
        instance.should_exit = True
        serving.join(10)


def server_side_open(port) -> bool:
    """Whether a connection accepted on `port` is still open on the server's side."""
    with open("/proc/net/tcp") as table:
        rows = [line.split() for line in table.readlines()[1:]]
    # Local address of the server's end; state 01 established, 08 close-wait.
    return any(int(row[1].split(":")[1], 16) == port and row[3] in ("01", "08") for row in rows)
