// "IA": the language-model provider, its keys, models and endpoint, the prompts, who may use the
// assistant and how much data it sees. Live widgets: the provider decides which fields show.
#include <algorithm>
#include <array>
#include <charconv>
#include <map>

#include "platform/db.h"
#include "platform/session.h"
#include "platform/settings.h"
#include "platform/ui.h"
#include "python/callable.h"
#include "python/values.h"
#include "settings_console/settings_console.h"

namespace settings_console {
namespace {

struct ProviderField {
  const char* provider;
  const char* label;
  const char* widget_key;
  const char* param;
  const char* help;  // nullptr: none
  bool secret;       // masked, and stored enciphered
};

constexpr std::array<ProviderField, 7> provider_fields{{
    {"Chat-GPT", "Chat-GPT Key", "OPENAI_API_KEY", "sys_OPENAI_API_KEY",
     "Access https://platform.openai.com/api-keys to create your API KEY.", true},
    {"Chat-GPT", "Chat-GPT Default Model", "OPENAI_API_MODEL", "sys_OPENAI_API_MODEL", "Por exemplo gpt-4",
     false},
    {"Gemini", "Gemini Key", "GEMINI_API_KEY", "sys_GEMINI_API_KEY",
     "Accesse https://cloud.google.com e crie sua chave de API.", true},
    {"Gemini", "Gemini Default Model", "GEMINI_API_MODEL", "sys_GEMINI_API_MODEL", nullptr, false},
    {"Ollama", "Ollama Host", "ollama_host", "sys_ollama_host",
     "Install Ollama and put the URL of service. Ex: http://localhost:11434/api/generate", false},
    {"Ollama", "Ollama model editor", "ollama_model", "sys_ollama_model",
     "Model of Ollama to use in Editor. Ex: deepseek-coder-v2:lite", false},
    {"Ollama", "Ollama model dashboard", "ollama_model_dashboard", "sys_ollama_model_dashboard",
     "Model of Ollama to use in Dashboards. Ex: mistral:7b-instruct", false},
}};

constexpr std::array<const char*, 4> data_shares{"None", "All", "Head(3)", "Only columns names"};

constexpr const char* users_query =
    "select id,fullname as label from users where active = true order by fullname";

py::Object user_label(py::Object labels, py::Object id) {
  return py::call_method(labels, "get", {id, py::text(id)});
}

bool offered(const std::vector<long long>& ids, py::Handle id) {
  std::optional<long long> value = py::as_int(id);
  return value && std::find(ids.begin(), ids.end(), *value) != ids.end();
}

bool is_share(const std::string& text) {
  return std::find(data_shares.begin(), data_shares.end(), text) != data_shares.end();
}

// The stored ids that are still among the options; pieces that are no ids are dropped too.
py::List stored_users(const std::vector<long long>& options) {
  std::vector<long long> seen;
  py::List chosen;
  std::string text = stored_text("sys_users_ia");
  size_t start = 0;
  while (start <= text.size() && !text.empty()) {
    size_t comma = text.find(',', start);
    std::string piece = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    long long id = 0;
    auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), id);
    if (error == std::errc() && end == piece.data() + piece.size() && !piece.empty()) {
      if (std::find(options.begin(), options.end(), id) != options.end() &&
          std::find(seen.begin(), seen.end(), id) == seen.end()) {
        seen.push_back(id);
        chosen.append(py::integer(id));
      }
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return chosen;
}

std::string joined_ids(py::Handle chosen) {
  std::string text;
  for (py::Handle id : chosen) {
    if (!text.empty()) text += ",";
    text += py::text(id);
  }
  return text;
}

py::Object text_field(const ProviderField& field) {
  std::string stored = stored_text(field.param);
  if (field.secret) stored = open_model_key(stored);
  py::Object value =
      field.secret
          ? ui::text_input(
                field.label,
                {{"key", field.widget_key}, {"value", stored}, {"help", field.help}, {"type", "password"}})
          : ui::text_input(field.label, {{"key", field.widget_key}, {"value", stored}, {"help", field.help}});
  std::string typed = py::is_missing(value) ? "" : py::text(value);
  return py::str(field.secret ? seal_model_key(typed) : typed);
}

}  // namespace

void draw_model_settings() {
  ui::title("IA");
  py::Object stored_choice = settings::raw("sys_IA_TO_USE", nullptr);
  // Only a session without a choice yet starts from the stored one: a choice cleared in this
  // session stays cleared until it is saved.
  if (!session::has("IA_TO_USE"))
    session::set("IA_TO_USE", py::is_missing(stored_choice) ? py::none() : stored_choice);
  py::Object chosen = ui::selectbox("IA to use", {"Gemini", "Chat-GPT", "Ollama"},
                                    {{"key", "IA_TO_USE"}, {"index", nullptr}, {"accept_new_options", true}});
  std::string provider = py::is_missing(chosen) ? "" : py::text(chosen);

  std::map<std::string, py::Object> values;
  for (const ProviderField& field : provider_fields)
    if (provider == field.provider) values[field.param] = text_field(field);

  std::string editor_prompt, dashboard_prompt, share;
  py::Object users;
  if (!provider.empty()) {
    ui::divider();
    ui::write("Prompt inicial para o Editor ");
    editor_prompt =
        ace(stored_text("sys_ollama_model_prompt"), {{"key", "ollama_model_prompt"}, {"auto_update", true}});
    ui::write("Prompt inicial para os Dashboards");
    dashboard_prompt = ace(stored_text("sys_ollama_model_dashboard_prompt"),
                           {{"key", "ollama_model_prompt_ashboard"}, {"auto_update", true}});
    ui::divider();
    ui::markdown("**Permissões de acesso para a IA**");

    py::Rows rows = db::Db().rows(users_query);
    py::List options;
    std::vector<long long> ids;
    py::Dict labels;
    for (size_t row = 0; row < rows.size(); ++row) {
      options.append(rows.at(row, "id"));
      ids.push_back(py::as_int(rows.at(row, "id")).value_or(0));
      // The first row of an id names it.
      if (!labels.contains(rows.at(row, "id")))
        labels[rows.at(row, "id")] = py::str(rows.text_at(row, "label"));
    }
    // A user deactivated since the save is no option any more: dropped, not an error.
    if (!session::has("users_ia")) session::set("users_ia", stored_users(ids));
    py::List kept;
    for (py::Handle id : session::get("users_ia"))
      if (offered(ids, id)) kept.append(id);
    session::set("users_ia", kept);
    users =
        ui::multiselect("Usuários", options,
                        {{"default", nullptr},
                         {"key", "users_ia"},
                         {"format_func", py::callable("settings_console.user_label", &user_label, labels)}});

    py::List shares;
    for (const char* option : data_shares) shares.append(py::str(option));
    // An unknown share, stored or held, shows "None".
    if (!session::has("sys_OLLAMA_DATA_SHARE"))
      session::set("sys_OLLAMA_DATA_SHARE", py::text(settings::raw("sys_OLLAMA_DATA_SHARE", "None")));
    if (!is_share(py::text(session::get("sys_OLLAMA_DATA_SHARE"))))
      session::set("sys_OLLAMA_DATA_SHARE", "None");
    share = py::text(
        ui::selectbox("Dados para compartilhar com a IA", shares, {{"key", "sys_OLLAMA_DATA_SHARE"}}));
  }

  if (!ui::button(":material/save: Salvar", {{"type", "primary"}})) return;
  settings::set("sys_IA_TO_USE", provider.empty() ? py::Value() : py::Value(provider));
  for (const ProviderField& field : provider_fields)
    if (provider == field.provider) settings::set(field.param, values[field.param]);
  if (!provider.empty()) {
    settings::set("sys_OLLAMA_DATA_SHARE", share);
    settings::set("sys_ollama_model_prompt", editor_prompt);
    settings::set("sys_ollama_model_dashboard_prompt", dashboard_prompt);
    settings::set("sys_users_ia", joined_ids(users));
  }
  ui::toast("Parâmetros salvos");
}

}  // namespace settings_console
