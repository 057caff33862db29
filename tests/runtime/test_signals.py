"""The stop signals in a process of their own: what a signal raises, where, and how the process
ends."""

import os
import subprocess
import sys
from pathlib import Path

import pytest

APP = Path(__file__).resolve().parents[2] / "app"

SIGNAL = "os.kill(os.getpid(), signal.SIGINT)"
BUSY = "for _ in range(10**6): pass"  # the handler runs between two instructions of this

# (what runs after signals.install(), the status the process ends with, what it prints)
CASES = {
    # A library's generated code (exec of a text, as dataclasses and SQLAlchemy make) that the
    # stop interrupts, with the interruption caught outside it.
    "interrupted in code run from a text": (
        f"try:\n    exec('import os, signal\\n{SIGNAL}\\n{BUSY}')\n"
        "except KeyboardInterrupt:\n    print('caught')\nraise SystemExit(0)",
        0,
        "caught",
    ),
    "held: the body runs to its end, the stop raised after it": (
        f"try:\n    with signals.held():\n        {SIGNAL}\n        {BUSY}\n        print('ran')\n"
        "except KeyboardInterrupt:\n    print('raised after')\nraise SystemExit(0)",
        0,
        "ran\nraised after",
    ),
    "held: a second signal interrupts at once": (
        f"try:\n    with signals.held():\n        {SIGNAL}\n        {BUSY}\n        {SIGNAL}\n"
        f"        {BUSY}\n        print('ran')\n"
        "except KeyboardInterrupt:\n    print('interrupted')\nraise SystemExit(0)",
        0,
        "interrupted",
    ),
    "held: no stop, nothing raised": (
        "with signals.held():\n    print('ran')\nraise SystemExit(0)",
        0,
        "ran",
    ),
    "a stop asked before a hold is raised where it ends": (
        f"try:\n    {SIGNAL}\n    {BUSY}\nexcept KeyboardInterrupt:\n    pass\n"
        "try:\n    with signals.held():\n        print('ran')\n"
        "except KeyboardInterrupt:\n    print('raised')\nraise SystemExit(0)",
        0,
        "ran\nraised",
    ),
    # A stop that comes in a finalizer, where the interpreter ignores what it raises: as the last
    # reference goes, or as the collector breaks a cycle.
    **{
        f"in a finalizer run {where}: said nowhere, raised where the next hold ends": (
            f"class Dropped:\n    def __del__(self):\n        {SIGNAL}\n        {BUSY}\n"
            f"{drop}\nprint('went on')\n"
            "try:\n    with signals.held():\n        print('ran')\n"
            "except KeyboardInterrupt:\n    print('raised')\nraise SystemExit(0)",
            0,
            "went on\nran\nraised",
        )
        for where, drop in {
            "as the last reference goes": "Dropped()",
            "by the collector": "import gc\nd = Dropped()\nd.me = d\ndel d\ngc.collect()",
        }.items()
    },
    # Once all is stopped (signals.ended), a stop asked again while the interpreter ends.
    "ended: a stop while a thread left going holds the exit": (
        "import subprocess, threading, time\nsignals.ended()\n"
        "threading.Thread(target=time.sleep, args=(10**6,)).start()\n"
        "subprocess.Popen(['sh', '-c', f'sleep 1; kill -INT {os.getpid()}'])\n"
        "print('ended')\nraise SystemExit(0)",
        0,
        "ended",
    ),
}


@pytest.mark.parametrize(("code", "status", "said"), CASES.values(), ids=CASES.keys())
def test_a_stop_raises_where_it_should_and_the_process_ends_as_it_says(
    tmp_path, code, status, said
):
    # Run as `qorva` is, as a module: the interpreter decides its exit status so.
    script = f"import os, signal\nfrom qorva import signals\nsignals.install()\n{code}\n"
    (tmp_path / "stopping.py").write_text(script)
    env = {**os.environ, "PYTHONPATH": os.pathsep.join([str(tmp_path), str(APP)])}
    ran = subprocess.run(
        [sys.executable, "-m", "stopping"],
        cwd=APP,
        env=env,
        capture_output=True,
        text=True,
        timeout=60,
    )
    assert (ran.returncode, ran.stdout.strip(), ran.stderr) == (status, said, "")
