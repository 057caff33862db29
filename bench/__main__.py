"""`python -m bench [name ...]`: runs the run() of every bench/bench_*.py and prints one table.

A benchmark module offers run() -> list of Measure: our time and the baseline's, measured in
the same run, and the highest ratio we accept. The command exits with 1 when a ratio is above
its limit.
"""

import importlib
import os
import pkgutil
import sys
from dataclasses import dataclass
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "app"))


@dataclass
class Measure:
    case: str
    ours: float  # seconds
    baseline: float  # seconds
    baseline_name: str
    limit: float  # highest accepted ours / baseline

    @property
    def ratio(self) -> float:
        return self.ours / self.baseline


def modules(names: list[str]):
    package = Path(__file__).resolve().parent
    for info in sorted(pkgutil.iter_modules([str(package)]), key=lambda m: m.name):
        short = info.name.removeprefix("bench_")
        if info.name.startswith("bench_") and (not names or short in names):
            yield importlib.import_module(f"bench.{info.name}")


def _alone(run):
    """Runs one benchmark, then puts back the environment and folder it may have changed, so the
    next one does not find the database of a server that has stopped."""
    environment, folder = dict(os.environ), os.getcwd()
    try:
        return run()
    finally:
        os.environ.clear()
        os.environ.update(environment)
        os.chdir(folder)


def _quiet_bare_calls() -> None:
    """The benchmarks set up their dashboards through the page modules, outside any page run,
    where the framework warns at every session access; the warnings would bury the table."""
    import logging

    from streamlit import logger

    # A filter, as the framework sets its loggers' levels again whenever it reads its settings.
    for name in (
        "streamlit.runtime.scriptrunner_utils.script_run_context",
        "streamlit.runtime.state.session_state_proxy",
        "root",
    ):
        logger.get_logger(name).addFilter(lambda record: record.levelno >= logging.ERROR)


def main(names: list[str]) -> int:
    _quiet_bare_calls()
    rows = []
    for module in modules(names):
        rows.extend(_alone(module.run))
    header = ("case", "ours ms", "baseline", "baseline ms", "ratio", "limit", "")
    lines = [header]
    for m in rows:
        verdict = "ok" if m.ratio <= m.limit else "OVER LIMIT"
        lines.append(
            (
                m.case,
                f"{m.ours * 1000:.1f}",
                m.baseline_name,
                f"{m.baseline * 1000:.1f}",
                f"{m.ratio:.2f}",
                f"{m.limit:.2f}",
                verdict,
            )
        )
    widths = [max(len(line[i]) for line in lines) for i in range(len(header))]
    for line in lines:
        print("  ".join(cell.ljust(width) for cell, width in zip(line, widths, strict=True)))
    return 0 if all(m.ratio <= m.limit for m in rows) else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
