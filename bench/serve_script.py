"""`python -m bench.serve_script <home> <script> <port>`: serves a plain script the way `qorva
serve` serves the application: the installation's settings, the libraries loaded and frozen
before the first session, its database."""

import sys
from pathlib import Path

from qorva import serve
from qorva.home import prepare


def main(home_dir: str, script: str, port: int) -> None:
    home = prepare(home_dir)
    serve.MAIN_SCRIPT = Path(script).resolve()
    with serve.system_database(home) as url:
        serve.run_streamlit(home, url, "127.0.0.1", port, [])


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], int(sys.argv[3]))
