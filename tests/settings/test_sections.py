"""The language-model settings, the style sheet and grid theme, the two server files and the
about section."""

import sys

import pytest
from utils.library.crypt import code_key, decrypt_string, string_to_32_bytes

from .conftest import add_user, editors, submit, texts

EXAMPLE = (
    '{\n    "base": "quartz",\n    "params": {\n        "fontSize": 16,\n        "rowBorder": false,\n'
    '        "backgroundColor": "#FFFFFF"\n    },\n    "parts": ["iconSetAlpine"]\n}'
)
SAVE = ":material/save: Salvar"


def key_text(token):
    return decrypt_string(token, string_to_32_bytes(code_key()))


def test_no_provider_shows_the_box_and_saves_only_the_choice(open_settings, store):
    at = open_settings("admin", menu_config="IA")
    assert texts(at.title) == ["IA"] and at.selectbox(key="IA_TO_USE").value is None
    assert not at.text_input and not at.multiselect and not editors(at)
    at = submit(at, SAVE)
    assert texts(at.toast) == ["Parâmetros salvos"]
    assert store.keys() == set()


def test_a_model_key_is_stored_enciphered_and_shown_plain(open_settings, store):
    store.put(sys_IA_TO_USE="Chat-GPT", sys_OPENAI_API_KEY="sk-plain-before")
    at = open_settings("admin", menu_config="IA")
    secret = at.text_input(key="OPENAI_API_KEY")
    assert secret.value == "sk-plain-before"
    assert at.selectbox(key="sys_OLLAMA_DATA_SHARE").value == "None"
    at = submit(secret.set_value("sk-new-123").run(), SAVE)
    assert not at.exception
    stored = store.get("sys_OPENAI_API_KEY")
    assert "sk-new-123" not in stored and key_text(stored) == "sk-new-123"
    assert store.get("sys_IA_TO_USE") == "Chat-GPT" and store.get("sys_OLLAMA_DATA_SHARE") == "None"

    again = open_settings("admin", menu_config="IA")
    assert again.text_input(key="OPENAI_API_KEY").value == "sk-new-123"
    again = submit(again.text_input(key="OPENAI_API_KEY").set_value("").run(), SAVE)
    assert store.get("sys_OPENAI_API_KEY") == ""


def test_switching_provider_keeps_the_other_keys(open_settings, store):
    store.put(sys_IA_TO_USE="Chat-GPT", sys_OPENAI_API_KEY="kept", sys_OPENAI_API_MODEL="gpt-4")
    at = open_settings("admin", menu_config="IA")
    at = at.text_input(key="OPENAI_API_MODEL").set_value("edited").run()
    at = at.selectbox(key="IA_TO_USE").set_value("Ollama").run()
    at = at.text_input(key="ollama_host").set_value("http://127.0.0.1:11434/api/generate").run()
    at = submit(at, SAVE)
    assert (
        store.get("sys_OPENAI_API_KEY") == "kept" and store.get("sys_OPENAI_API_MODEL") == "gpt-4"
    )
    assert store.get("sys_ollama_host") == "http://127.0.0.1:11434/api/generate"
    assert store.get("sys_users_ia") == "" and store.get("sys_ollama_model_prompt") == ""


def test_inactive_users_and_unknown_shares_are_dropped(installation, open_settings, store):
    active = add_user(installation, "cfg-bia@example.com", fullname="Bia")
    gone = add_user(installation, "cfg-caio@example.com", fullname="Caio", active=False)
    store.put(
        sys_IA_TO_USE="Gemini", sys_users_ia=f"{active},x,{gone}", sys_OLLAMA_DATA_SHARE="Tudo"
    )
    at = open_settings("admin", menu_config="IA")
    assert not at.exception
    users = at.multiselect(key="users_ia")
    assert users.value == [active] and users.format_func(active) == "Bia"
    assert gone not in users.options and at.selectbox(key="sys_OLLAMA_DATA_SHARE").value == "None"
    at = submit(at, SAVE)
    assert store.get("sys_users_ia") == str(active) and store.get("sys_OLLAMA_DATA_SHARE") == "None"


def test_the_example_theme_is_stored_at_once(open_settings, store):
    at = open_settings("admin", menu_config="Estilo CSS")
    assert store.get("sys_aggrid_customtheme") == ""
    at = submit(at, ":material/download: Insert example")
    assert len(EXAMPLE) == 168 and store.get("sys_aggrid_customtheme") == EXAMPLE
    assert editors(at)[""]["default"] == EXAMPLE


@pytest.mark.parametrize("stored, ticked", [("TRUE", True), ("false", False), ("0", False)])
def test_the_style_sheet_is_saved_with_its_switch(open_settings, store, home, stored, ticked):
    sheet = home / "static" / "css" / "style.css"
    sheet.write_text("/* Configurações */\nbody { color: #123; }\n", encoding="utf-8")
    store.put(sys_apply_stylecss=stored)
    at = open_settings("admin", menu_config="Estilo CSS")
    assert at.checkbox(key="apply_stylecss").value is ticked
    at.checkbox(key="apply_stylecss").set_value(True)
    at = submit(at, ":material/save: Salvar estilo CSS")
    assert not at.exception and texts(at.success) == ["Arquivo CSS salvo!"]
    assert store.get("sys_apply_stylecss") == "True"
    assert sheet.read_text(encoding="utf-8") == "/* Configurações */\nbody { color: #123; }\n"


def test_a_missing_style_sheet_is_saved_empty(open_settings, home):
    at = open_settings("admin", menu_config="Estilo CSS")
    assert editors(at)["config_css"]["default"] == ""
    at = submit(at, ":material/save: Salvar estilo CSS")
    assert (home / "static" / "css" / "style.css").read_text() == ""


@pytest.mark.parametrize(
    "label, file, submit_label, message",
    [
        (
            "Config.toml",
            "config.toml",
            ":material/save: Salvar Config.toml",
            "Arquivo config.toml salvo!",
        ),
        (
            "Secrets.toml",
            "secrets.toml",
            ":material/save: Salvar Secrets.toml",
            "Arquivo secrets.toml salvo!",
        ),
    ],
)
def test_server_files_are_saved_and_reread(open_settings, home, label, file, submit_label, message):
    path = home / ".streamlit" / file
    before = path.read_text(encoding="utf-8")
    at = open_settings("superadmin", menu_config=label)
    assert texts(at.title) == [label]
    assert (
        editors(at)[{"Config.toml": "config_toml", "Secrets.toml": "config_secrets"}[label]][
            "default"
        ]
        == before
    )
    at = submit(at, submit_label)
    assert not at.exception
    assert path.read_text(encoding="utf-8") == before
    if label == "Config.toml":
        assert any("</b> - default: " in m.value for m in at.markdown)


def test_about_lists_this_environment(open_settings):
    at = open_settings("developer", menu_config="Sobre o Qorva")
    [box] = at.text_area
    assert box.label == "Requirements" and "streamlit==" in box.value


def test_about_without_an_installer(open_settings, tmp_path, monkeypatch):
    monkeypatch.setattr(sys, "executable", str(tmp_path / "python"))
    monkeypatch.setenv("PATH", str(tmp_path))
    at = open_settings("developer", menu_config="Sobre o Qorva")
    assert not at.exception and not at.text_area
    [error] = texts(at.error)
    assert (
        error.startswith("Error 'pip freeze': ") and "pip" in error[len("Error 'pip freeze': ") :]
    )
