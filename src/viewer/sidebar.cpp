// The side bar: the dashboard's header, the toolbar and the dashboard switcher.
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "platform/session.h"
#include "platform/settings.h"
#include "platform/ui.h"
#include "python/callable.h"
#include "python/classes.h"
#include "python/control.h"
#include "python/values.h"
#include "shared/embedded.h"
#include "shared/page_frame.h"
#include "viewer/dashboard.h"
#include "viewer/names.h"
#include "viewer/request.h"
#include "viewer/runner.h"
#include "viewer/viewer.h"

namespace viewer {
namespace {

// The first three tell chat_access whether a model service is set; the last lists the users who
// may chat. chat_access looks each one up by the same spelling, so a key renamed only here would
// read there as an empty text.
constexpr const char* chat_keys[] = {"sys_ollama_host", "sys_OPENAI_API_KEY", "sys_GEMINI_API_KEY",
                                     "sys_users_ia"};

// Shown in place of a key: the page's values reach dashboard code, a key must not.
constexpr const char* key_marker = "(chave de API configurada)";

py::Object column_of(py::Handle row, long long index) { return py::item(row, py::integer(index)); }

// draw_sidebar counts a column for the editor button by this test and toolbar places the button by
// it. The two must agree, or the buttons land in the wrong columns.
bool staff(const std::optional<session::User>& user) { return session::is_admin_or_developer(user); }

// A missing user and an empty name both give None, so the logger has one case for "no name"
// instead of two.
py::Object fullname_or_none(const std::optional<session::User>& user) {
  if (!user || user->fullname.empty()) return py::none();
  return py::str(user->fullname);
}

// User 7 and dashboard 12 give "user_fav_7_12". setarFavorito writes under this key and
// stored_favourite reads it, so a change of form here loses the flags already stored.
std::string favourite_key(py::Handle dash_id) {
  py::Object user = py::item(session::get("user_data"), "id");
  return "user_fav_" + py::text(user) + "_" + py::text(dash_id);
}

// Just the text "1" counts as marked. Any other text gives false, and so does a value that is not
// text, None included.
bool stored_favourite(py::Handle dash_id) {
  py::Object stored = settings::raw(favourite_key(dash_id), false);
  return py::as_text(stored) && py::text(stored) == "1";
}

// The settings the chat button depends on; the parameter store reads them once a run.
std::map<std::string, std::string> chat_settings() {
  std::map<std::string, std::string> found;
  for (const char* key : chat_keys) {
    py::Object value = settings::raw(key);
    // An unset setting is left out of the map. chat_access reads the map with [], which yields ""
    // for a missing key, so unset and empty settings are treated alike.
    if (!value.is_none()) found[key] = py::text(value);
  }
  return found;
}

// `labels` is bound when the callable is made in mostra_menu_top; the select box supplies `id` for
// each option. An id without a label shows as its own text.
std::string switcher_label(py::Object labels, py::Object id) {
  py::Object label = py::call_method(labels, "get", {id});
  return label.is_none() ? py::text(id) : py::text(label);
}

// Streamlit runs an on_change callback before the page's script, so the run that follows already
// finds the picked id in "boardcodegen", with empty parameters. The pick must be read before
// "dashboardselector" is emptied, and a widget's key may be set here because the box has not yet
// been drawn in this run.
void open_ant_tree() {
  py::Object picked = session::get("dashboardselector");
  session::set("current_dash", nullptr);
  session::set("dashboardselector", nullptr);
  py::call_method(ui::query_params(), "clear");
  session::set("boardcodegen", picked);
  session::set("boardcodegen_params", py::Dict());
  session::set("first_load", true);
  session::set("logger", nullptr);
}

// The editor page receives the dashboard through the session. These values have to be set before
// switch_page, which leaves the current run.
void open_editor(py::Handle row) {
  session::set("_init_widget_studio_dashboard", column(row, "id"));
  session::set("_init_widget_studio_dashboardgroup", column(row, "groupname"));
  session::set("force_refresh_widget", true);
  ui::switch_page("pages/widget_studio.py");
}

void options_popover(PageRun& run, const std::optional<session::User>& user) {
  py::Object dash_id = column(run.row, "id");
  bool favourite = stored_favourite(dash_id);
  run.values["favdash"] = py::Value(favourite).object;
  // A keyed toggle keeps its own value across dashboards: it follows the stored flag instead.
  session::set("favorito", favourite);
  // On a press Streamlit runs setarFavorito before the script, with the new position already in
  // "favorito". The flag is therefore stored by the time stored_favourite reads it above, and
  // setting the key from it does not undo the press. That setting must stay ahead of the toggle,
  // as Streamlit refuses to change a widget's key once it is drawn.
  ui::toggle(
      ":material/star: Marcar como favorito",
      {{"key", "favorito"}, {"on_change", module_function("setarFavorito")}, {"args", py::tuple({dash_id})}});
  if (ui::toggle(":material/list_alt: Log")) {
    session::set("print_log", true);
    run.logger = py::call(py::attribute("utils.library.resources", "get_logger"), {fullname_or_none(user)});
    session::set("logger", run.logger);
  }
}

// Columns 0 to 4 hold the fixed buttons; the others are counted from the right end, because the
// chat and editor buttons may be absent. `ncol` must be the count draw_sidebar made from the same
// `chat` and `user`.
void toolbar(PageRun& run, py::Handle row_of_columns, int ncol, bool chat,
             const std::optional<session::User>& user) {
  ui::in(column_of(row_of_columns, 0), [&] {
    if (ui::button(":material/home:", {{"help", "Menu"}, {"width", "stretch"}}))
      ui::switch_page("pages/welcome.py");
  });
  ui::in(column_of(row_of_columns, 1), [&] {
    ui::element("link_button", {":material/open_in_new:", ui::page_address("welcome")},
                {{"help", "Nova janela"}, {"width", "stretch"}});
  });
  ui::in(column_of(row_of_columns, 2), [&] {
    if (ui::button(":material/refresh:",
                   {{"key", "btn_refresh"}, {"help", "Atualizar a tela"}, {"width", "stretch"}})) {
      // Set before the rerun, which ends this run at once.
      session::set("first_load", true);
      ui::rerun();
    }
  });
  ui::in(column_of(row_of_columns, 3), [&] {
    // A button is true just in the run its press starts, so the result is kept in `run` for the
    // steps that come after the side bar.
    run.configure_columns =
        ui::button(":material/settings:",
                   {{"key", "btn_conf_dataframe"}, {"help", "Configurar colunas"}, {"width", "stretch"}});
  });
  ui::in(column_of(row_of_columns, 4), [&] {
    run.export_pressed =
        ui::button(":material/Download:",
                   {{"key", "btn_download_dataframe"}, {"help", "Exportar dados"}, {"width", "stretch"}});
  });
  run.values["btn_configurar_colunas"] = py::Value(run.configure_columns).object;
  run.values["btn_download_export"] = py::Value(run.export_pressed).object;
  bool editor = staff(user);
  if (chat) {
    // With chat and editor `ncol` is 8: chat takes column 5, the editor 6 and the popover 7. With
    // chat alone it is 7, and chat takes 7 - 2 = 5, so no gap is left in either case.
    ui::in(column_of(row_of_columns, editor ? ncol - 3 : ncol - 2), [&] {
      run.chat_pressed =
          ui::button(":material/network_intel_node:", {{"help", "Chat com IA"}, {"width", "stretch"}});
    });
    run.values["btn_ia"] = py::Value(run.chat_pressed).object;
  }
  if (editor) {
    ui::in(column_of(row_of_columns, ncol - 2), [&] {
      const char* label =
          equals_false(session::get("run_test_mode", false)) ? ":material/draw:" : ":material/undo:";
      if (ui::button(label, {{"key", "btn_editor_test_mode_in"}, {"help", "Editor"}, {"width", "stretch"}}))
        open_editor(run.row);
    });
  }
  ui::in(column_of(row_of_columns, ncol - 1), [&] {
    ui::in(ui::element("popover", {":material/component_exchange:"}, {{"width", "stretch"}}),
           [&] { options_popover(run, user); });
  });
}

}  // namespace

// The early return still leaves a usable result: an empty service, an empty list and no
// permission. That is why `users` gets its list first.
ChatAccess chat_access() {
  ChatAccess access;
  access.users = py::List();
  // Without a login nobody may chat, and the settings need not be read.
  std::optional<session::User> user = session::has("role") ? session::user() : std::nullopt;
  if (!user) return access;
  std::map<std::string, std::string> stored = chat_settings();
  access.service = stored["sys_ollama_host"];
  // A configured host wins and is passed on as it is. The marker stands in when there is no host
  // but at least one of the two keys is set.
  if (access.service.empty() &&
      (!stored["sys_OPENAI_API_KEY"].empty() || !stored["sys_GEMINI_API_KEY"].empty()))
    access.service = key_marker;
  py::List users;
  for (long long id : chat_users(stored["sys_users_ia"])) {
    users.append(py::integer(id));
    // Being listed is not enough without a service. The loop goes on after a match because the
    // whole list is published as "users_ia".
    if (id == user->id && !access.service.empty()) access.allowed = true;
  }
  access.users = users;
  return access;
}

void draw_sidebar(PageRun& run) {
  // The chat values are stored before the return below, so they exist even when no side bar is
  // drawn.
  ChatAccess chat = chat_access();
  run.values["ollama_api_url"] = py::str(chat.service);
  run.values["users_ia"] = chat.users;
  if (!run.protected_dashboard && !session::has("role")) return;

  std::optional<session::User> user = session::user();
  // Six columns are the five fixed buttons and the popover. A staff member without chat gets 7,
  // one with chat 8.
  int ncol = 6 + (staff(user) ? 1 : 0) + (chat.allowed ? 1 : 0);
  run.values["ncol"] = py::integer(ncol);
  ui::in(ui::sidebar(), [&] {
    // The names are the users' own text: they show as typed, as the user's name below.
    ui::write(":material/folder_open: **" + page_frame::literal(column_text(run.row, "groupname")) +
              "** :material/play_arrow: **" + page_frame::literal(column_text(run.row, "name")) + "**");
    std::string description = column_text(run.row, "description");
    if (!description.empty()) ui::write(":material/notes: " + description);
    ui::write(":material/person: **" + page_frame::literal(user ? user->fullname : std::string()) + "**");
    // The container and its columns take their place here, so the buttons show above the dashboard
    // switcher although toolbar fills them after it.
    py::Object bar = ui::container({{"key", "dash_toolbar"}});
    py::Object row_of_columns = ui::element_in(bar, "columns", {py::integer(ncol)}, {{"gap", "xxsmall"}});
    run.values["colp"] = row_of_columns;
    if (run.protected_dashboard)
      mostra_menu_top(py::call_method(run.values, "get", {"_dash_permissions", py::none()}));
    // The rule and the toolbar's style sheet go as one element: every rerun sends it again.
    ui::element("html", {"<hr><style>" + std::string(qorva::embedded::file("toolbar.css")) + "</style>"});
    toolbar(run, row_of_columns, ncol, chat.allowed, user);
  });
  // Handled outside the side bar's block, so the column settings are drawn in the page itself. The
  // stop then keeps the rest of the run from drawing below them.
  if (run.configure_columns) {
    py::Object columns_def = session::get("columns_def");
    py::call(module_function("config_dataframe_columns"),
             {run.row, columns_def.is_none() ? py::Object(py::List()) : columns_def});
    ui::stop();
  }
}

// A failure while the list is built, for example because `permissions` is None and has no copy,
// shows as "erro ..." in place of the switcher.
void mostra_menu_top(py::Object permissions) {
  py::guard(
      [&] {
        py::Object copy = py::call_method(permissions, "copy");
        py::Rows rows(copy);
        py::List options;
        py::Dict labels;
        for (size_t i = 0; i < rows.size(); ++i) {
          py::Handle id = rows.at(i, "id");
          std::string label = rows.text_at(i, "groupname") + " - " + rows.text_at(i, "nome");
          // Labels cover each row, while the options take just those marked primary. A repeated id
          // keeps its first label.
          if (!py::truth(py::call_method(labels, "__contains__", {id}))) labels[id] = py::str(label);
          if (equals_true(rows.at(i, "primarydash"))) options.append(id);
        }
        ui::selectbox("Dash", options,
                      {{"index", nullptr},
                       {"placeholder", "Selecione uma tela para abrir"},
                       {"key", "dashboardselector"},
                       {"on_change", py::callable("viewer.open_ant_tree", &open_ant_tree)},
                       {"label_visibility", "collapsed"},
                       {"format_func", py::callable("viewer.switcher_label", &switcher_label, labels)}});
      },
      [](const py::Failure& failure) { ui::code("erro " + failure.message); });
}

// Runs as the toggle's callback and reads the new position from the session; anything that does
// not equal true is stored as 0. The permissions are dropped before buscaDashboards is called, so
// it does not find the old list there.
bool setarFavorito(py::Object dash_id) {
  settings::set(favourite_key(dash_id), equals_true(session::get("favorito")) ? 1 : 0);
  session::set("_dash_permissions", nullptr);
  py::call(py::attribute("pages.menu", "buscaDashboards"));
  return true;
}

}  // namespace viewer
