// The two views of the 'Report' dialog: the parameters line with the named queries, and the
// page header with the body template. Every change is a draft of the report (or of the query),
// stamped with the session user and the time; the live text changes only at a save point.
#include <algorithm>
#include <optional>
#include <string>

#include "platform/db_tables.h"
#include "platform/frame.h"
#include "platform/session.h"
#include "platform/ui.h"
#include "python/classes.h"
#include "python/control.h"
#include "python/values.h"
#include "report_console/report_console.h"
#include "shared/browser.h"
#include "shared/code_console.h"
#include "shared/code_editor.h"
#include "shared/embedded.h"
#include "shared/stored_code.h"

namespace report_console {
namespace {

using drafts::Draft;
using drafts::Form;

py::Object column(py::Handle container, long long index) { return py::item(container, index); }

// Closing an editor reloads the page's browser, which then shows the new draft state.
[[noreturn]] void close_editor(const browser::Browser& brw) {
  // The cache has to go first, because rerun does not return.
  brw.drop_cache();
  ui::rerun();
}

// Does not return either, so a button handler must finish its database write before calling this.
[[noreturn]] void rerun_dialog() { ui::rerun_dialog(); }

// ---- parameters and queries

// The names of the configured connections, and the stored one too when it is not among them,
// so that a save keeps it instead of moving the query elsewhere.
std::vector<std::string> connection_names(const std::string& stored) {
  // The stored name goes last: with "a" and "b" configured and "c" stored, the list is a, b, c. An
  // empty stored name, as for a new query, adds nothing.
  std::vector<std::string> names = code_console::connection_names();
  if (!stored.empty() && std::find(names.begin(), names.end(), stored) == names.end())
    names.push_back(stored);
  return names;
}

// query_editor uses this in two ways: with None as the table the result is listed as the table
// choices, and with a table name its name, type and comment columns are shown.
py::Object table_metadata(py::Handle connection, py::Handle table) {
  return py::call(py::attribute("utils.library.util", "getTableMetadata"), {connection, table});
}

// One row of report_datasource as the form needs it. The default id 0 stands for "no query
// selected": the form is then blank and offers Add but neither Save nor Delete.
struct Query {
  long long id = 0;
  std::string name;
  std::string connection;
  py::Object sql = py::none();  // stored code text
  std::string parameters;
};

// Looks the grid's selected ids up in the full list, because the grid is given no sqlquery column.
// Ids that are not ints are skipped, and only the first matching row is used. An empty selection,
// or ids no longer in the list, give nullopt.
std::optional<Query> selected_query(py::Handle list, py::Handle selection) {
  py::Object ids = py::item(py::item(selection, "selection"), "rows");
  if (py::length(ids) == 0) return std::nullopt;
  std::vector<long long> wanted;
  for (py::Handle id : ids)
    if (auto value = py::as_int(id)) wanted.push_back(*value);
  py::Rows rows(frame::rows_where_in(list, "id", wanted));
  if (rows.empty()) return std::nullopt;
  // rows is local and its at returns borrowed handles, so the SQL is wrapped in a Value to take
  // its own reference before rows is destroyed. It stays in stored form here; query_editor
  // decrypts it.
  return Query{py::as_int(rows.at(0, "id")).value_or(0), rows.text_at(0, "name"),
               rows.text_at(0, "connection"), py::Value(rows.at(0, "sqlquery")).object,
               rows.text_at(0, "parameters")};
}

// Draws the report's own parameters line, apart from the parameters of each query, and writes it
// as a draft in the run where its button is pressed.
void parameters_row(const db::Db& db, long long report) {
  const std::string id = std::to_string(report);
  // The line as stored now (the draft where there is one), never the browser's cached row.
  py::Rows stored =
      db.rows("select " + drafts::current("parameters") + " as parameters from report where id = :id",
              {{"id", report}});
  py::Object row = ui::columns(py::Value{0.9, 0.1}, {{"vertical_alignment", "bottom"}});
  py::Object typed = py::none();
  // The widget is drawn inside the lambda but its value is needed by the save button below, so
  // typed is declared outside and filled by reference.
  ui::in(column(row, 0), [&] {
    typed = ui::text_input("Parameters", {{"value", stored.empty() ? "" : stored.text_at(0, "parameters")},
                                          {"key", "parameters+" + id}});
  });
  if (ui::button_in(column(row, 1),
                    ":material/save:", {{"key", "btn_save_param_" + id}, {"width", "stretch"}}))
    drafts::write(db, "report", report, {{"parameters", typed}}, user_id());
}

}  // namespace

// Draws the named queries of one report from top to bottom: grid, then the form of the selected
// query, then the buttons. The order matters, since the selection decides what the fields start
// with and the buttons save what the fields returned in this same run.
void query_editor(const py::Object& crud, long long report) {
  browser::Browser brw(crud);
  db::Db db = brw.db();
  const std::string id = std::to_string(report);
  parameters_row(db, report);

  ui::in(ui::container({{"border", true}}), [&] {
    ui::subheader("Querys");
    const db::Binds of_report{{"reportid", report}};
    // Each expression from drafts::current is aliased back to its plain column name, so
    // selected_query can read "sqlquery" and "parameters" without knowing about drafts.
    py::Object list = db::select(db, "report_datasource",
                                 py::str("name,connection," + drafts::current("sqlquery") + " sqlquery," +
                                         drafts::current("parameters") + " parameters,id"),
                                 of_report.dict, py::str("sequence, id"));
    py::Object grid = py::item(list, py::Value({"name", "connection", "parameters", "id"}));
    py::Object selection = py::call(py::attribute("utils.library.crud", "brw_aggrid"), {grid},
                                    {{"key", "connectionssqlquery_" + id}, {"height", 100}});
    Query query = selected_query(list, selection).value_or(Query{});
    // Part of the widget keys below. Report 5 with query 3 gives "5_3", and with no selection
    // "5_0", so picking another query makes new widgets that start from its stored values instead
    // of keeping the text typed for the previous one.
    const std::string form = id + "_" + std::to_string(query.id);

    py::Object fields = ui::columns(3);
    py::Object name = py::none();
    py::Object connection = py::none();
    py::Object table = py::none();
    ui::in(column(fields, 0), [&] {
      name = ui::text_input("Name", {{"value", query.name}, {"key", "sqleryname" + form}});
    });
    ui::in(column(fields, 1), [&] {
      std::vector<std::string> names = connection_names(query.connection);
      // Index 0 stays when nothing matches, so a new query starts on the first configured
      // connection. With no names at all the selectbox gets None instead, as there is no entry 0.
      long long index = 0;
      for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == query.connection) index = static_cast<long long>(i);
      connection = ui::selectbox("Connection", names,
                                 {{"index", names.empty() ? py::Value(nullptr) : py::Value(index)},
                                  {"placeholder", "Selecione a conexão"},
                                  {"key", "database" + form}});
    });
    ui::in(column(fields, 2), [&] {
      py::Object tables = py::List();
      // A connection that cannot be read costs only the table list: the guard shows a warning,
      // tables stays empty and the rest of the form is still drawn, so the query can be edited or
      // moved to another connection.
      py::guard(
          [&] {
            if (!py::is_missing(connection)) tables = py::list_of(table_metadata(connection, py::none()));
          },
          [&](const py::Failure& f) {
            ui::warning("As tabelas da conexão não puderam ser lidas: " + f.message);
          });
      table = ui::selectbox("Tables", tables, {{"index", nullptr}, {"key", "tabelas"}});
    });

    // The table is only a help for writing the SQL and is not saved. Picking one splits the area
    // 70/30 to show its columns beside the editor; otherwise the editor has the full width.
    const bool picked = !py::is_missing(table);
    py::Object editors = picked ? ui::columns(py::Value{0.7, 0.3}) : ui::columns(1);
    std::string sql;
    py::Object parameters = py::none();
    ui::in(column(editors, 0), [&] {
      ui::write("SQL Query");
      // The key is "pageheader" plus form, for example "pageheader5_3". The underscore part keeps
      // it apart from the header editor in body_editor, whose key is "pageheader5".
      sql = code_editor::edit(stored_code::decryptcode(query.sql), "pageheader" + form,
                              {.language = "sql", .height = 400, .auto_update = true, .font_size = 20});
      parameters = ui::text_area("Parameters", {{"value", query.parameters}, {"key", "parameters" + form}});
    });
    if (picked)
      ui::in(column(editors, 1), [&] {
        // A guard of its own, so that failing to read the columns leaves the SQL editor and the
        // buttons below in place.
        py::guard(
            [&] {
              py::Object columns =
                  py::item(table_metadata(connection, table), py::Value({"name", "type", "comment"}));
              ui::element(
                  "dataframe", {columns},
                  {{"hide_index", true}, {"width", "stretch"}, {"height", 580}, {"key", "colunstabela"}});
            },
            [&](const py::Failure& f) {
              ui::warning("As colunas da tabela não puderam ser lidas: " + f.message);
            });
      });

    // These two are the columns that report_kind lists as drafted for report_datasource. Name and
    // connection are not in that list, so they travel separately in fixed.
    const std::vector<Draft> drafts{{"sqlquery", sql, Form::code}, {"parameters", parameters, Form::text}};
    const db::Binds fixed{{"name", py::text_or_empty(name)}, {"connection", connection}};
    py::Object buttons = ui::columns(py::Value{0.1, 0.18, 0.1, 0.1, 0.52});
    if (ui::button_in(column(buttons, 0), ":material/add: Add",
                      {{"key", "incluir_query"}, {"width", "stretch"}})) {
      // Add inserts a new row from whatever the form holds, even while a stored query is selected,
      // so it can also duplicate one. reportid is set only here, because Save leaves the owner of
      // a row alone.
      py::Dict fields_with_owner = fixed.dict;
      fields_with_owner["reportid"] = py::integer(report);
      drafts::insert(db, "report_datasource", fields_with_owner, drafts, user_id());
      rerun_dialog();
    }
    // Save and Delete need a stored row, and id 0 means there is none.
    if (query.id > 0) {
      if (ui::shortcut_button_in(column(buttons, 1), ":material/save: Save", code_console::record_key("salvar_query", query.id),
                                 {{"width", "stretch"}})) {
        drafts::write(db, "report_datasource", query.id, drafts, user_id(), fixed);
        rerun_dialog();
      }
      if (ui::button_in(column(buttons, 2), ":material/delete: Delete",
                        {{"key", code_console::record_key("excluir_query", query.id)}, {"help", "Excluir query"}, {"width", "stretch"}})) {
        // Deletion goes straight to the table and not through drafts.
        db.remove("report_datasource", {{"id", query.id}});
        rerun_dialog();
      }
    }
    if (ui::button_in(column(buttons, 3), ":material/close: Close",
                      {{"key", "btn_close_query"}, {"width", "stretch"}}))
      close_editor(brw);
  });
}

// ---- header and body

namespace {

// What one editor of a text gives in this run: nothing when no editor was drawn for it (the
// mode was cleared, or the rich-text editor could not be drawn).
std::optional<std::string> edit_text(const std::string& mode, const std::string& stored,
                                     const std::string& key, long long height) {
  // An empty mode, as mode_of returns when the choice is cleared, falls through to nullopt.
  // Callers rely on the difference between nullopt, meaning no editor, and an empty string,
  // meaning an emptied text.
  if (mode == "Code")
    return code_editor::edit(py::str(stored), key,
                             {.language = "html", .height = height, .auto_update = true});
  if (mode != "Html") return std::nullopt;
  std::optional<std::string> html;
  py::guard(
      [&] {
        py::Object quill = py::get(py::import("utils.pyx._report_console"), "quill", nullptr);
        // module.cpp sets quill only when its import succeeds. Raising here sends the absent
        // editor down the same warning path as one that fails while drawing.
        if (quill.is_none()) py::raise("ImportError", "streamlit_quill");
        py::Object value = py::call_method(quill, "st_quill", {stored}, {{"html", true}, {"key", key}});
        if (py::is_missing(value)) return;
        std::string text = py::text(value);
        // Puts a line break after each tag so the HTML reads well in the code editor. In "a<br>b"
        // the tag is at 1, the newline goes in at 5, and the search resumes at 6, past the
        // inserted character.
        for (size_t at = text.find("<br>"); at != std::string::npos; at = text.find("<br>", at + 5))
          text.insert(at + 4, "\n");
        html = text;
      },
      [&](const py::Failure&) { ui::warning("Não foi possível carregar streamlit_quill"); });
  return html;
}

// Clearing the pills gives a missing value, which becomes "" and matches neither mode in
// edit_text.
std::string mode_of(const char* label, py::Kwargs more) {
  return py::text_or_empty(ui::element("pills", {label, py::Value{"Code", "Html"}}, more));
}

}  // namespace

// Edits the page header and the body template of one report. Both texts are read afresh from the
// table, decrypted and shown in the editor their mode asks for, then saved together as drafts.
void body_editor(const py::Object& crud, long long report) {
  browser::Browser brw(crud);
  db::Db db = brw.db();
  ui::in(ui::container({{"border", true}}), [&] {
    ui::subheader("Report body");
    if (report <= 0) return;
    const std::string id = std::to_string(report);
    py::Rows row = db.rows("select " + drafts::current("pageheader") + " as pageheader, " +
                               drafts::current("bodyhtml") + " as bodyhtml from report where id = :id",
                           {{"id", report}});
    // The report can be deleted while its row still shows in the cached browser.
    if (row.empty()) {
      ui::warning("O relatório " + id + " não existe mais.");
      return;
    }
    // Kept in stored form, not decrypted, because a save without a header editor hands this same
    // object back as Form::kept.
    py::Object stored_header = py::Value(row.at(0, "pageheader")).object;
    py::Object stored_body = py::Value(row.at(0, "bodyhtml")).object;

    std::string header_mode =
        mode_of("Cabeçalho", {{"selection_mode", "single"}, {"default", "Code"}, {"key", "pills_cab"}});
    std::optional<std::string> header = edit_text(
        header_mode, py::text_or_empty(stored_code::decryptcode(stored_header)), "pageheader" + id, 150);
    std::string body_mode =
        mode_of("Corpo do Relatório", {{"selection_mode", "single"}, {"default", "Code"}});
    std::optional<std::string> body =
        edit_text(body_mode, py::text_or_empty(stored_code::decryptcode(stored_body)), "bodyhtml" + id, 450);
    // Without a body text the run ends here, before any button is drawn, so neither a cleared mode
    // nor an empty editor can overwrite the stored body.
    if (!body || body->empty()) return;

    py::Object buttons = ui::columns(py::Value{0.18, 0.1, 0.78});
    if (ui::button_in(column(buttons, 1), ":material/close: Close",
                      {{"key", "btn_close_query"}, {"width", "stretch"}}))
      close_editor(brw);
    if (ui::shortcut_button_in(column(buttons, 0), ":material/save: Save", code_console::record_key("salvar_bodyhtml", report),
                               {{"width", "stretch"}})) {
      // A header that had no editor in this run keeps what is stored.
      Draft header_draft =
          header ? Draft{"pageheader", *header, Form::code} : Draft{"pageheader", stored_header, Form::kept};
      // Header and body go in one write. The two forms differ on purpose: Form::code is for text
      // from an editor, Form::kept for a value that is already in stored form.
      drafts::write(db, "report", report, {header_draft, {"bodyhtml", *body, Form::code}}, user_id());
      rerun_dialog();
    }
    ui::in(ui::expander("Tricks", {{"expanded", false}}), [&] {
      ui::write("Add style in report code, and use \"<div class=\"page-break\"></div>\" to page break");
      ui::code(qorva::embedded::file("style_sample.txt"), nullptr);
    });
  });
}

}  // namespace report_console
