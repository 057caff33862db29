// The end of every run of the widget form: its button, the checks a widget must pass, and the
// write, one transaction in the widget store.
#include "platform/db.h"
#include "platform/session.h"
#include "platform/ui.h"
#include "python/control.h"
#include "python/values.h"
#include "shared/page_frame.h"
#include "shared/system_names.h"
#include "widget_studio/form_keys.h"
#include "widget_studio/form_run.h"
#include "widget_studio/name_rule.h"
#include "widget_studio/widget_store.h"

namespace widget_form {
namespace {

const char* button_label(Mode mode) {
  switch (mode) {
    case Mode::creation:
      return ":material/save: Add";
    case Mode::update:
      return ":material/save: Save";
    case Mode::update_only:
      return ":material/save: Save and continue";
    case Mode::remove:
      return ":material/delete: Delete";
    case Mode::view:
      return ":material/visibility: View";
  }
  return "";
}

[[noreturn]] void refuse(const std::string& message) {
  ui::toast(message);
  ui::stop();
}

widget_store::Definition definition_of(const Run& run) {
  widget_store::Definition d;
  d.name = run.name;
  d.type = run.kind;
  // The parameters in the catalogue's order, one per line, as the generator reads them.
  d.widgetcode = py::to_json(run.values, {{"indent", 4}});
  d.sequence = run.sequence;
  if (!run.master.empty()) {
    d.master = run.master;
    d.master_index = run.master_index;
  }
  d.indent = run.widget_indent;
  d.condition = run.condition;
  d.comment = run.comment;
  return d;
}

// A query of an SQL widget that does not pass the check is still saved, after a notice.
void check_query(const Run& run) {
  std::string connection = py::text_or_empty(py::call_method(run.values, "get", {"pdatabase", ""}));
  std::string query = py::text_or_empty(py::call_method(run.values, "get", {"sql", ""}));
  auto [faulty, message] = db::Db(connection).check_syntax(query);
  if (!faulty) return;
  ui::error(message);
  py::call(py::attribute("time", "sleep"), {3});
}

// Writes the widget; false (after showing why) when the row is gone.
bool write(Run& run, const widget_store::Definition& definition) {
  const long long user = user_id();
  switch (run.mode) {
    case Mode::creation: {
      session::set("allWid", nullptr);
      widget_store::Id id = widget_store::insert(run.dashboard.value_or(0), definition, user);
      run.id = id;
      run.widgets.hand_over(id);
      return true;
    }
    case Mode::update:
    case Mode::update_only: {
      if (run.name != py::text_or_empty(run.column("name")) ||
          run.kind != py::text_or_empty(run.column("type")))
        session::set("allWid", nullptr);
      if (run.id && widget_store::update(*run.id, definition, user)) return true;
      break;
    }
    case Mode::remove:
      session::set("allWid", nullptr);
      if (run.id && widget_store::remove(*run.id)) return true;
      break;
    case Mode::view:
      return true;
  }
  ui::error("O widget não existe mais: nada foi gravado.");
  return false;
}

}  // namespace

void draw_action(Run& run) {
  if (!ui::shortcut_button_in(ui::container({{"border", true}}), button_label(run.mode),
                              keys::action(run.mode_text(), run.id_text()),
                              {{"type", "primary"}, {"width", "stretch"}}))
    return;

  if (run.name.empty()) refuse("Informe o nome do controle");
  if (run.kind.empty()) refuse("Informe o tipo de controle'");
  if (!name_rule::acceptable(run.name)) refuse("Nome do objeto inválido");
  // The notice draws markdown: a name such as __init__ shows as typed, not in bold.
  if (system_names::refusal(run.name)) refuse(*system_names::refusal(page_frame::literal(run.name), run.name));

  if (std::optional<std::string> name = widget_store::parameter_with_nul(run.values)) {
    ui::error(
        "O parâmetro " + *name +
        " tem um caractere NUL (código 0), que o banco de dados não guarda: apague-o e salve de novo. Nada "
        "foi gravado.");
    return;
  }
  widget_store::Definition definition = definition_of(run);
  if (run.kind == "sql") check_query(run);

  // One transaction: a failure leaves the dashboard as it was and the form as it is.
  bool written = false;
  py::guard(
      [&] { written = write(run, definition); },
      [&](const py::Failure& failure) { ui::error("Não foi possível gravar o widget: " + failure.message); });
  if (!written) return;

  session::set("widget", nullptr);
  session::set("dash_editing", nullptr);
  session::set("force_refresh_widget", true);
  ui::rerun();
}

}  // namespace widget_form
