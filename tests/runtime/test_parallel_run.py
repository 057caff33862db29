"""A run whose worker dies names its test and leaves nothing running; a run after one killed
whole stops what that one left in its folder before making it anew."""

import os
import signal
import subprocess
import sys
import textwrap
from pathlib import Path

TESTS = Path(__file__).resolve().parent.parent

DYING = textwrap.dedent(
    """
    import os, signal, subprocess, sys
    from pathlib import Path
    from qorva.embedded import EmbeddedPostgres

    def test_dies_with_its_servers_running(tmp_path):
        database = EmbeddedPostgres(tmp_path / "home")
        database.start()
        child = subprocess.Popen([sys.executable, "-c", "import time; time.sleep(600)"])
        Path(os.environ["PIDS"]).write_text(f"{database.pid} {child.pid}")
        os.kill(os.getpid(), signal.SIGKILL)  # as the kernel's out-of-memory killer would
    """
)


def _running(pid: int) -> bool:
    try:
        state = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0]
    except OSError:
        return False
    return state != "Z"


def _pytest(folder: Path, *words: str, **variables: str) -> subprocess.CompletedProcess:
    """A run of its own in `folder`, with these variables too; the logs of this run's workers
    are not its own (it would clear them)."""
    env = {key: value for key, value in os.environ.items() if key != "QORVA_TEST_LOGS"}
    env.update(variables)
    env["PYTHONPATH"] = os.pathsep.join(filter(None, [str(TESTS), env.get("PYTHONPATH")]))
    env.pop("PYTEST_XDIST_WORKER", None)  # a run of its own, not a worker of this one
    (folder / "pytest.ini").write_text("[pytest]\n")  # rooted here, not in the tree's settings
    command = [sys.executable, "-m", "pytest", "-p", "leftovers", "-p", "no:randomly"]
    command += ["-p", "no:cacheprovider", *words]
    return subprocess.run(command, cwd=folder, env=env, capture_output=True, text=True)


def test_a_killed_worker_is_named_and_its_servers_stopped(tmp_path):
    (tmp_path / "test_dying.py").write_text(DYING)
    pids = tmp_path / "pids"
    (tmp_path / "logs").mkdir()
    run = _pytest(
        tmp_path,
        "-n",
        "1",
        "--basetemp",
        str(tmp_path / "run"),
        "test_dying.py",
        PIDS=str(pids),
        QORVA_TEST_LOGS=str(tmp_path / "logs"),
    )
    left = [int(pid) for pid in pids.read_text().split()]
    try:
        assert run.returncode == 1, run.stdout + run.stderr
        assert "node down" in run.stdout
        assert "FAILED test_dying.py::test_dies_with_its_servers_running" in run.stdout
        assert [pid for pid in left if _running(pid)] == [], run.stdout
        log = (tmp_path / "logs" / "gw0.log").read_text()
        assert "FAILED test_dying.py::test_dies_with_its_servers_running (worker 'gw0'" in log
    finally:
        for pid in left:
            if _running(pid):
                os.kill(pid, signal.SIGKILL)


def test_a_run_stops_what_an_earlier_one_left_in_its_folder(tmp_path):
    """Left running, the earlier PostgreSQL would remove the socket of the next one made at the
    same place, once it noticed its own data folder gone."""
    from qorva.embedded import EmbeddedPostgres

    basetemp = tmp_path / "run"
    database = EmbeddedPostgres(basetemp / "popen-gw0" / "installation0")
    database.start()
    home = basetemp / "popen-gw0" / "app"
    home.mkdir()
    sleeping = [sys.executable, "-c", "import time; time.sleep(600)"]
    server = subprocess.Popen(sleeping, cwd=home)
    # One that no test started, reading what the earlier run left: it stays.
    env = {key: value for key, value in os.environ.items() if key != "PYTEST_CURRENT_TEST"}
    reader = subprocess.Popen(sleeping, cwd=home, env=env)
    left = [database.pid, server.pid]
    (tmp_path / "test_nothing.py").write_text("def test_nothing():\n    pass\n")
    try:
        run = _pytest(tmp_path, "-p", "no:xdist", "--basetemp", str(basetemp), "test_nothing.py")
        assert run.returncode == 0, run.stdout + run.stderr
        server.wait(10)  # ours: reaped here
        assert [pid for pid in left if _running(pid)] == [], run.stdout + run.stderr
        assert reader.poll() is None
    finally:
        for pid in [*left, reader.pid]:
            if _running(pid):
                os.kill(pid, signal.SIGKILL)
        reader.wait(10)
        database.stop()


def test_the_logs_kept_are_those_of_the_last_run(tmp_path):
    logs = tmp_path / "logs"
    (logs / "failures").mkdir(parents=True)
    for name in ("gw5.log", "failures/test_x-0.png"):  # a wider run's, before
        (logs / name).write_text("FAILED tests/x.py::test_x")
    (tmp_path / "test_nothing.py").write_text("def test_nothing():\n    pass\n")
    run = _pytest(
        tmp_path,
        "-n",
        "1",
        "--basetemp",
        str(tmp_path / "run"),
        "test_nothing.py",
        QORVA_TEST_LOGS=str(logs),
    )
    assert run.returncode == 0, run.stdout + run.stderr
    assert sorted(path.name for path in logs.iterdir()) == []


def test_a_second_run_in_the_same_folder_is_refused(tmp_path):
    """It would empty the folder under the first one, and stop the first one's servers."""
    import fcntl

    basetemp = tmp_path / "run"
    (tmp_path / "test_nothing.py").write_text("def test_nothing():\n    pass\n")
    with open(tmp_path / "run.lock", "a") as first:  # as a run going on holds it
        fcntl.flock(first, fcntl.LOCK_EX)
        (basetemp / "kept").mkdir(parents=True)
        run = _pytest(tmp_path, "-p", "no:xdist", "--basetemp", str(basetemp), "test_nothing.py")
    assert run.returncode == 4, run.stdout + run.stderr
    assert f"another run of the tests is using {basetemp}: wait until it ends" in run.stderr
    assert (basetemp / "kept").is_dir()
    again = _pytest(tmp_path, "-p", "no:xdist", "--basetemp", str(basetemp), "test_nothing.py")
    assert again.returncode == 0, again.stdout + again.stderr
