// The code dialog: the principal code of one widget (its Python, its query, its code run on a
// selection or after an input) in a large editor, merged into the stored parameters.
#include "platform/db.h"
#include "platform/frame.h"
#include "platform/session.h"
#include "platform/ui.h"
#include "python/callable.h"
#include "python/classes.h"
#include "python/control.h"
#include "python/values.h"
#include "shared/browser.h"
#include "shared/html_escape.h"
#include "widget_studio/form_editors.h"
#include "widget_studio/form_keys.h"
#include "widget_studio/form_kinds.h"
#include "widget_studio/form_run.h"
#include "widget_studio/widget_store.h"

namespace widget_form {
namespace {

// One editor of the family: the member of the parameters it edits and how it is drawn.
struct CodeEditor {
  const char* subheader;
  const char* key;     // followed by the widget id; also the name the chat sees the text under
  const char* member;  // the parameter saved
  const char* language;
  long long shorter;  // below the dialog's base height
  const char* save_key;
  const char* close_key;
  const char* save_help;
  const char* close_help;
  bool check;  // the query is checked on its connection before saving
};

constexpr CodeEditor kPython{"Python def code", "codigopython",        "code",  "python", 20,
                             "salvar_python",   "salvar_python_close", nullptr, nullptr,  false};
constexpr CodeEditor kSql{"SQL code",
                          "codigosql",
                          "sql",
                          "sql",
                          50,
                          "salvar_sql",
                          "salvar_sql_e_fechar",
                          "Save query",
                          "Save query and close",
                          true};
constexpr CodeEditor kSelection{"Python code on select record",
                                "select_function",
                                "select_function",
                                "python",
                                0,
                                "salvar_select_function",
                                "salvar_select_function_close",
                                nullptr,
                                nullptr,
                                false};
constexpr CodeEditor kAfter{"Python code to run after widget",
                            "after",
                            "after",
                            "python",
                            0,
                            "salvar_after",
                            "salvar_after_close",
                            nullptr,
                            nullptr,
                            false};

const CodeEditor* editor_for(std::string_view kind) {
  if (kind == "python" || kind == "def") return &kPython;
  if (kind == "sql") return &kSql;
  if (kind == "AgGrid" || kind == "dataframe") return &kSelection;
  if (kinds::among(kinds::kInputs, kind)) return &kAfter;
  return nullptr;
}

std::string dashboard_text(const py::Object& dashboard) {
  return dashboard.is_none() ? "None" : py::text(dashboard);
}

// Drops what the page and the form keep of the widgets, so that both show the saved rows.
void clear_input_widgets(const py::Object& dashboard) {
  session::set("dash_editing", nullptr);
  session::set("force_refresh_widget", true);
  session::set("widget", nullptr);
  session::erase_prefixed(keys::dashboard_parameters(dashboard_text(dashboard)));
}

[[noreturn]] void close(const py::Object& dashboard) {
  clear_input_widgets(dashboard);
  ui::rerun();
}

// A parameter as the editors show it: a text as it stands, nothing as "", anything else as JSON.
py::Object shown(py::Handle parameters, const char* name) {
  py::Object value = py::call_method(parameters, "get", {name});
  if (value.is_none()) return py::str("");
  if (py::as_text(value)) return value;
  return py::str(py::to_json(value));
}

// The principal codes of the widget's stored parameters, one row; no row when the widget is
// gone or its parameters cannot be read (that is said).
py::Object code_row(const browser::Browser& widgets, const py::Object& widget) {
  py::Object cached = session::get("codigoexibir", nullptr);
  if (cached.is_none()) {
    py::Rows stored = widgets.db().rows("select widgetcode from dashboard_widget where id = :id", {{"id", widget}});
    py::List records;
    if (!stored.empty()) {
      py::guard(
          [&] {
            py::Dict parameters = widget_store::stored_parameters(stored.at(0, "widgetcode"));
            py::Dict record;
            record["code"] = shown(parameters, "code");
            record["database"] = shown(parameters, "pdatabase");
            for (const char* name : {"sql", "select_function", "after"}) record[name] = shown(parameters, name);
            records.append(record);
          },
          [&](const py::Failure& failure) { ui::error("Não foi possível abrir o código: " + failure.message); });
    }
    cached = py::call(py::attribute("pandas", "DataFrame"), {records},
                      {{"columns", py::Value{"code", "database", "sql", "select_function", "after"}}});
    session::set("codigoexibir", cached);
  }
  return cached;
}

// Sets the member in the stored parameters, keeping the others, and marks the row as edited.
// False when the row is gone.
bool save(const CodeEditor& editor, const py::Object& widget, const std::string& text) {
  if (text.find('\0') != std::string::npos)
    py::raise("ValueError",
              "o texto tem um caractere NUL (código 0), que o banco de dados não guarda: apague-o e salve de novo");
  return widget_store::set_parameter(py::as_int(widget).value_or(0), editor.member, text, user_id());
}

// The language-model chat of the host, when it has one.
py::Object chat() {
  for (const char* module : {"utils.library.common", "utils.library.chat"}) {
    py::Object found = py::none();
    py::guard(
        [&] {
          found = py::call(py::attribute("builtins", "getattr"),
                           {py::import(module), "ollama_integration", py::none()});
        },
        [&](const py::Failure&) { found = py::none(); });
    if (!found.is_none()) return found;
  }
  return py::none();
}

void draw_fallback(const py::Object& dashboard) {
  ui::title("Ops!! Não tem nada por aqui!!");
  if (ui::button(":material/close: Close", {{"key", "python_close"}})) close(dashboard);
}

// The dashboard id inside a list: a bound argument may not be None.
void clear_bound(py::Object dashboard) { clear_input_widgets(py::item(dashboard, 0)); }

// One run of the dialog; `arguments` holds the widget id and the dashboard id.
void dialog_body(py::Object crud, py::Object arguments) {
  py::Object widget = py::item(arguments, 0);
  py::Object dashboard = py::item(arguments, 1);
  browser::Browser widgets(crud);
  std::optional<py::Dict> selected = widgets.selected_row();
  if (selected && selected->contains("Label")) {
    std::string label = py::text_or_empty((*selected)["Label"]);
    if (!label.empty()) ui::html_markdown(html::formatting_only(label.substr(1)));
  }
  const long long base = grid_height() - 140;

  ui::in(ui::container(), [&] {
    py::Object columns = ui::columns(py::Value{0.8, 0.2});
    py::Object rows = selected ? code_row(widgets, widget) : py::none();
    py::Object all = py::none();
    ui::in(py::item(columns, 1), [&] {
      ui::subheader("Widgets");
      all = dashboard_widgets(widgets, whole(dashboard));
      py::Object table = py::item(all, py::Value{"name", "type"});
      if (auto height = positive(base - 40))
        ui::element("dataframe", {table}, {{"hide_index", true}, {"height", *height}});
      else
        ui::element("dataframe", {table}, {{"hide_index", true}});
    });

    ui::in(py::item(columns, 0), [&] {
      const CodeEditor* editor = selected ? editor_for(py::text_or_empty((*selected)["Type"])) : nullptr;
      py::Rows code(rows.is_none() ? py::Object(py::call(py::attribute("pandas", "DataFrame"))) : rows);
      // Nothing selected, the row deleted meanwhile, or a kind without principal code.
      if (!editor || code.empty()) {
        draw_fallback(dashboard);
        return;
      }
      ui::subheader(editor->subheader);
      std::string key = editor->key + py::text_or_empty(widget);
      std::string text = editor::ace(code.at(0, editor->member), key,
                                     {.language = editor->language,
                                      .vscode_keys = false,
                                      .min_lines = std::nullopt,
                                      .height = positive(base - editor->shorter),
                                      .wrap = false});
      py::Object buttons = ui::columns(py::Value{0.15, 0.25, 0.6});
      auto button = [&](long long place, const char* label, const char* button_key, const char* help) {
        return ui::button_in(py::item(buttons, place), label,
                             {{"key", button_key}, {"help", help}, {"width", "stretch"}});
      };
      bool save_pressed = ui::shortcut_button_in(py::item(buttons, 0), ":material/save: Save", editor->save_key,
                                                 {{"help", editor->save_help}, {"width", "stretch"}});
      bool save_and_close = button(1, ":material/save: & :material/close: Save and close", editor->close_key,
                                   editor->close_help);
      bool close_pressed = button(2, ":material/close: Close", "python_close", nullptr);

      py::Dict locals;
      if (save_pressed || save_and_close) {
        if (save_pressed && editor->check) {
          db::Db db(code.text_at(0, "database"));
          auto [faulty, message] = db.check_syntax(text);
          if (faulty) ui::error(message);
          locals["db"] = db.python();
          locals["errocheck"] = py::Value(faulty).object;
          locals["msgcheck"] = py::str(message);
        }
        // A refused text is said once, and the dialog stays open with it.
        bool saved = false;
        bool ran = py::guard(
            [&] { saved = save(*editor, widget, text); },
            [&](const py::Failure& failure) { ui::error("Não foi possível gravar: " + failure.message); });
        if (ran && !saved) ui::error("O widget não existe mais: nada foi gravado.");
        if (saved && save_and_close) close(dashboard);
      }
      if (close_pressed) close(dashboard);

      py::Object talk = chat();
      if (talk.is_none()) return;
      // The chat sees the editor module's names and the dialog's own values.
      py::Dict names =
          py::as_dict(py::call_method(py::import("utils.pyx._widget_studio").attr("__dict__"), "copy"));
      names["allWid"] = all;
      names["alturactn"] = py::integer(base + 140);
      names["alturast"] = py::integer(base);
      names["clear_input_widgets"] = py::callable("_widget_studio.show_form_code.clear_input_widgets",
                                                  &clear_bound, py::tuple({dashboard}));
      names["codigo_editar"] = code.record(0);
      names["codigoexibir"] = rows;
      names["colbtnsabe"] = buttons;
      names["coledit"] = columns;
      names["dashboardid"] = dashboard;
      names["idselecionado"] = widget;
      names["typewdg"] = *selected;
      names["userid"] = py::integer(user_id());
      names[editor->key] = py::str(text);
      for (auto [name, value] : locals) names[name] = value;
      py::call(talk, {"ollama_show_form_code", text}, {{"exec_globals", names}});
    });
  });
}

py::Object body_of(py::Object crud, py::Object widget, py::Object dashboard) {
  return py::callable("_widget_studio.show_form_code", &dialog_body, crud, py::tuple({widget, dashboard}));
}

}  // namespace

void show_code_dialog_entry(py::Object crud, py::Object widget, py::Object dashboard) {
  py::Object body = body_of(crud, widget, dashboard);
  py::Object dialog = ui::dialog("Manutenção", body, {{"width", "large"}, {"dismissible", false}});
  py::call(ui::fragment(dialog));
}

void show_code_dialog(py::Handle browser, Id widget, Id dashboard) {
  show_code_dialog_entry(py::Value(browser).object, py::integer(widget), py::integer(dashboard));
}

bool code_dialog_reopens(py::Handle browser, Id widget, Id dashboard) {
  // The editors' keys, named for the widget: a press made in another widget's dialog is not
  // taken by this one.
  std::vector<std::string> keys;
  for (const CodeEditor* editor : {&kPython, &kSql, &kSelection, &kAfter})
    keys.push_back(editor->key + std::to_string(widget));
  return ui::reopens(body_of(py::Value(browser).object, py::integer(widget), py::integer(dashboard)), keys);
}

}  // namespace widget_form
