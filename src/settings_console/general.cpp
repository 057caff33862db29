// "Configurações": the system-wide switches, start-up code, API, scheduler and log levels.
#include <array>
#include <map>

#include "platform/settings.h"
#include "platform/ui.h"
#include "python/callable.h"
#include "python/values.h"
#include "settings_console/settings_console.h"

namespace settings_console {
namespace {

enum class Kind { switch_box, code, text, whole, level };

struct Field {
  Kind kind;
  const char* label;
  const char* widget_key;  // nullptr: the framework's own
  const char* param;
  const char* fallback;
  bool divider_before;
};

// In the form's order.
constexpr std::array<Field, 11> fields{{
    {Kind::switch_box, "Exibir sidebar", nullptr, "sys_menu_sidebar", "false", false},
    {Kind::code, "Código Python na inicialização do Dashboard", "config_initlogin", "sys_init_login", "",
     true},
    {Kind::code, "Código Python ao acessar o Qorva", "config_init_welcome", "sys_init_welcome", "", true},
    {Kind::switch_box, "Iniciar API", "start_api", "sys_api_start", "false", true},
    {Kind::text, "API Host", "host_api", "sys_api_host", "localhost", false},
    {Kind::text, "API Port", "port_api", "sys_api_port", "8502", false},
    {Kind::switch_box, "Iniciar Scheduler", "start_scheduler", "sys_scheduler_start", "false", true},
    {Kind::whole, "Scheduler refresh ( minutes )", "start_scheduler_refresh", "sys_scheduler_refresh", "60",
     false},
    {Kind::level, "Log API", "logapi", "sys_log_api", "0", true},
    {Kind::level, "Log Tasks", "logtask", "sys_log_task", "0", false},
    {Kind::level, "Log Dashboards", "logdash", "sys_log_dash", "0", false},
}};

// The order of the writes after a submit.
constexpr std::array<const char*, 11> save_order{
    "sys_api_start",         "sys_api_host",   "sys_api_port",     "sys_scheduler_start",
    "sys_scheduler_refresh", "sys_init_login", "sys_init_welcome", "sys_log_api",
    "sys_log_task",          "sys_log_dash",   "sys_menu_sidebar"};

constexpr std::array<const char*, 3> level_labels{"None", "All", "Error"};

py::Object level_label(py::Object option) {
  std::optional<long long> level = py::as_int(option);
  return py::str(level && *level >= 0 && *level < 3 ? level_labels[*level] : py::text(option));
}

long long fallback_number(const Field& field) { return std::stoll(field.fallback); }

// The stored text, or the field's default when the key was never saved.
std::string shown_text(const Field& field) {
  py::Object value = settings::raw(field.param, field.fallback);
  return py::is_missing(value) ? std::string() : py::text(value);
}

// Draws one field from its stored value and gives what it holds, as it is to be stored.
py::Object draw(const Field& field) {
  py::Value key = field.widget_key ? py::Value(field.widget_key) : py::Value();
  switch (field.kind) {
    case Kind::switch_box:
      return py::str(
          ui::checkbox(field.label, {{"value", stored_switch(field.param)}, {"key", key}, {"help", ""}})
              ? "True"
              : "False");
    case Kind::code:
      ui::write(field.label);
      return py::str(ace(shown_text(field), {{"auto_update", true}, {"language", "python"}, {"key", key}}));
    case Kind::text: {
      py::Object value = ui::text_input(field.label, {{"key", key}, {"value", shown_text(field)}});
      return py::str(py::is_missing(value) ? "" : py::text(value));
    }
    case Kind::whole:
      return ui::number_input(
          field.label,
          {{"value", stored_whole(field.param, fallback_number(field))}, {"step", 1}, {"key", key}});
    case Kind::level: {
      long long level = stored_whole(field.param, 0);
      if (level < 0 || level > 2) level = 0;
      return ui::selectbox(field.label, {0, 1, 2},
                           {{"index", level},
                            {"format_func", py::callable("settings_console.level_label", &level_label)},
                            {"key", key}});
    }
  }
  return py::none();
}

}  // namespace

void draw_general() {
  ui::title("Configurações");
  ui::in(ui::element("form", {"init_login_form"}), [] {
    std::map<std::string, py::Object> values;
    for (const Field& field : fields) {
      if (field.divider_before) ui::divider();
      values[field.param] = draw(field);
    }
    if (!py::truth(ui::element("form_submit_button", {":material/save: Salvar"}, {{"type", "primary"}})))
      return;
    for (const char* key : save_order) settings::set(key, values[key]);
    ui::toast("Parameters saved.");
    clear_cache();
  });
}

}  // namespace settings_console
