"""A provider of the user's own naming (letter case included) shows no provider fields but the
shared ones, and a save stores it with the shared settings only."""

import uuid

import pytest

from .conftest import add_user, editors, submit, texts

SAVE = ":material/save: Salvar"
SHARED = {
    "sys_OLLAMA_DATA_SHARE",
    "sys_ollama_model_prompt",
    "sys_ollama_model_dashboard_prompt",
    "sys_users_ia",
}


@pytest.mark.parametrize("provider", ["ollama", "Meu modelo"])
def test_a_typed_provider_keeps_only_the_shared_fields(
    installation, open_settings, store, provider
):
    tag = uuid.uuid4().hex[:8]
    first = add_user(installation, f"cfg-rev-z-{tag}@example.com", fullname=f"Zeca {tag}")
    second = add_user(installation, f"cfg-rev-a-{tag}@example.com", fullname=f"Alda {tag}")
    store.put(sys_IA_TO_USE=provider, sys_users_ia=f"{first},{second}")
    at = open_settings("admin", menu_config="IA")
    assert not at.exception
    assert at.selectbox(key="IA_TO_USE").value == provider
    assert not at.text_input
    assert set(editors(at)) == {"ollama_model_prompt", "ollama_model_prompt_ashboard"}
    users = at.multiselect(key="users_ia")
    assert users.value == [first, second]
    # Shown by full name, in that order.
    assert users.options.index(f"Alda {tag}") < users.options.index(f"Zeca {tag}")

    # The test tool sends a choice only when it is among the options, as a typed one is in
    # the browser.
    box = at.selectbox(key="IA_TO_USE")
    box.options.append(provider)
    at = submit(at, SAVE)
    assert not at.exception and texts(at.toast) == ["Parâmetros salvos"]
    assert store.keys() == {"sys_IA_TO_USE"} | SHARED
    assert store.get("sys_IA_TO_USE") == provider
    assert store.get("sys_users_ia") == f"{first},{second}"
    assert store.get("sys_OLLAMA_DATA_SHARE") == "None"


def test_a_cleared_provider_stays_cleared_until_saved(open_settings, store):
    store.put(sys_IA_TO_USE="Gemini")
    at = open_settings("admin", menu_config="IA")
    assert at.selectbox(key="IA_TO_USE").value == "Gemini"
    at = at.selectbox(key="IA_TO_USE").set_value(None).run()
    at = at.run()  # any later run of the section
    assert not at.exception and at.selectbox(key="IA_TO_USE").value is None
    assert store.get("sys_IA_TO_USE") == "Gemini"
    at = submit(at, SAVE)
    assert not at.exception and at.selectbox(key="IA_TO_USE").value is None
    assert store.get("sys_IA_TO_USE") in (None, "")
