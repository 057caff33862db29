"""Hostile addresses against the running server: no secret, no source and no file outside what
it serves comes back, and the server goes on answering."""

from urllib.parse import quote

import httpx
import pytest

SECRETS = ".streamlit/secrets.toml"
PATHS = [
    f"/../{SECRETS}",
    f"/%2e%2e/{SECRETS}",
    f"/%2e%2e%2f{quote(SECRETS, safe='')}",
    f"/app/static/../../{SECRETS}",
    f"/app/static/%2e%2e%2f%2e%2e%2f{quote(SECRETS, safe='')}",
    f"/app/static/..%5c..%5c{quote(SECRETS, safe='')}",
    f"/media/..%2f..%2f{quote(SECRETS, safe='')}",
    f"/component/x/..%2f..%2f..%2f{quote(SECRETS, safe='')}",
    f"/_stcore/../{SECRETS}",
    "/_stcore/host-config/../../pages/menu.py",
    "/pages/menu.py",
    "/main.py",
    "/dash?dashboard_id=%3Cscript%3Ealert(1)%3C%2Fscript%3E",
    "/dash?dashboard_id=1%27%20or%20%271%27%3D%271",
    "/%3Cscript%3Ealert(1)%3C%2Fscript%3E",
    "/dash%00",
    "/" + "a" * 20_000,
    "/_stcore/stream",
    "/_stcore/upload_file/x/y",
]


def secret_values(installation) -> list[str]:
    found = [str(v) for v in installation.secrets.get("qorva", {}).values() if len(str(v)) >= 8]
    found.append(installation.url.split("@")[0].rsplit(":", 1)[-1])  # the database password
    return [value for value in found if len(value) >= 8]


@pytest.mark.parametrize("method", ["GET", "POST", "PUT"])
def test_hostile_addresses(installation, server, method):
    secrets = secret_values(installation)
    assert secrets
    with httpx.Client(base_url=server, timeout=30) as client:
        for path in PATHS:
            response = client.request(method, path, content=b"\x00" * 64)
            assert response.status_code < 500 or response.status_code == 501, (path, response)
            body = response.text
            assert not any(value in body for value in secrets), path
            assert "from utils.library" not in body and "[connections" not in body, path
        assert client.get("/_stcore/health").status_code == 200
