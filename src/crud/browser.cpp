// Crud.show(): the table's rows in a selectable grid with its button row; the selection goes to
// the page's attributes and handler, and the buttons open the record form.
#include "crud.h"
#include "platform/db_tables.h"
#include "platform/frame.h"
#include "platform/grid.h"
#include "platform/session.h"
#include "platform/settings.h"
#include "platform/ui.h"
#include "python/control.h"

namespace crud {
namespace {

struct Button {
  const char* flag;  // the setting that offers it
  const char* label;
  const char* key;     // after the cache key
  const char* result;  // where show() puts what it returned
  const char* mode;    // the record form's mode it opens
};
constexpr Button kRecordButtons[] = {
    {"_addButton", ":material/add:", "_btn_new_", "_btnAdd", "CREATION"},
    {"_updButton", ":material/edit:", "_btn_upd_", "_btnUpd", "UPDATE"},
    {"_delButton", ":material/delete:", "_btn_del_", "_btnDel", "DELETE"},
    {"_viewButton", ":material/visibility:", "_btn_view_", "_btnView", "VIEW"},
};

constexpr std::string_view kSelectionModes[] = {"single-row", "multi-row", "single-column", "multi-column"};

bool equals(Handle a, py::Value b) { return py::truth(py::call(py::attribute("operator", "eq"), {a, b})); }

// The parameter sys_aggrid_customtheme as a grid theme; None when absent or unusable.
Object theme() {
  Object result = py::none();
  py::guard(
      [&] {
        Object stored = settings::raw("sys_aggrid_customtheme", nullptr);
        if (stored.is_none() || py::text(stored).empty()) return;
        result = py::call(py::attribute("utils.library.common", "build_theme_from_dict"),
                          {py::from_json(py::text(stored))});
      },
      [&](const py::Failure&) { result = py::none(); });
  return result;
}

long long grid_height(Handle height) {
  auto value = py::as_int(height);
  return value && *value > 0 ? *value : 450;
}

// Opens the record form again for a press made in it on a page an earlier server drew
// (ui::reopens): only in a mode whose button the page offers now, for the selected record (a
// creation for none) as the page showed it, at the revision the page's inputs were keyed by.
void reopen_form(Handle self, Handle id, Handle where) {
  Self crud{self};
  const std::string table = crud.table();
  Object body = form_body();
  for (const Button& button : kRecordButtons) {
    const bool creation = std::string_view(button.mode) == "CREATION";
    if (!crud.flag(button.flag) || (!creation && !py::truth(id))) continue;
    Object named = creation ? py::none() : py::Value(where).object;
    for (long long revision : kFormRevisions) {
      std::string opening = form_opening(button.mode, named, revision);
      if (!creation) {
        // The row is read only for a press the page made in this form: it is taken while the
        // row is as that page showed it (an edit of another user meanwhile is not undone).
        if (ui::sent_key(form_key(table) + "_" + opening + "_").is_none()) continue;
        std::optional<std::string> row = opened_row(self, py::item(where, "id"));
        if (!row) continue;
        opening += "_" + *row;
      }
      if (!ui::reopens(body, form_input_keys(table, crud.get("_classForm"), opening))) continue;
      set_form_revision(table, revision);
      py::call_method(self, "showForm", {button.mode, named});
      return;
    }
  }
}

py::Dict no_row() {
  py::Dict record;
  record["id"] = py::integer(0);
  return record;
}

}  // namespace

void show(Handle self, Object force_refresh) {
  Self crud{self};
  if (!crud.flag("_browser")) return;

  const std::string table = crud.table();
  const std::string key = cache_key(table);
  crud.set("_dfsessionname", key);
  const std::string count_key = key + "_count";
  Object count = session::get(count_key, 0);
  session::set(count_key, count);

  // A record form handed over the row to show next: a fresh grid preselects it.
  Object handed = session::get(key + "_selecionados_crud", nullptr);
  if (!handed.is_none()) {
    session::set(key + "_selecionados_crud", nullptr);
    count = py::call(py::attribute("operator", "add"), {count, 1});
    session::set(count_key, count);
    session::set(key + "_selecionados", handed);
  }

  Object df = session::get(key, nullptr);
  if (!session::has(key) || df.is_none() || !equals(force_refresh, false)) {
    df = db::select(crud.conn(), table, crud.get("_columnsBrowser"), crud.get("_conditionsBrowser"),
                    crud.get("_orderby"), crud.get("_paramsBrowser"));
  }
  session::set(key, df);
  crud.set("_df", df);
  for (const Button& button : kRecordButtons) crud.set(button.result, nullptr);

  const std::string mode = py::as_text(crud.get("_selectionmode")).value_or("");
  Object preselected =
      session::has(key + "_selecionados") ? session::get(key + "_selecionados") : Object(py::List());
  if (!session::has(key + "_selecionados")) py::call_method(preselected, "append", {frame::first(df, "id")});

  ui::in(ui::container({{"border", true}}), [&] {
    if (!crud.get("_title").is_none()) ui::write(crud.get("_title"));

    GridRequest request;
    request.frame = df;
    request.multiple = mode != "single-row" && mode != "single";
    request.preselected = preselected;
    request.column_state = session::get(key + "_columns_state", nullptr);
    request.height = grid_height(crud.get("_brwheight"));
    request.update_on = py::Value({"selectionChanged", "cellValueChanged"});
    request.key = "brwdf_" + key + "_" + py::text(crud.get("_brwheight")) + "_" + py::text(count);
    request.theme = theme();
    Object answer = draw_grid(request);

    Object state = grid::columns_state(answer);
    if (!state.is_none() && py::truth(state)) session::set(key + "_columns_state", state);
    crud.set("_dataframeselected", selection_state(reported_rows(answer, crud.get("_dataframeselected"))));

    long long offered = 0;
    for (const Button& button : kRecordButtons) offered += crud.flag(button.flag) ? 1 : 0;
    Object columns = ui::columns(offered + 5);
    crud.set("_columnsBtn", columns);
    long long place = 0;
    auto draw_button = [&](const char* label, const std::string& button_key) {
      return py::truth(ui::element_in(columns[py::integer(place++)], "button", {label},
                                      {{"key", button_key}, {"width", "stretch"}}));
    };
    if (draw_button(":material/refresh:", key + "_btn_refresh_")) {
      session::set(key, nullptr);
      session::set(count_key, py::call(py::attribute("operator", "add"), {count, 1}));
      ui::rerun();
    }
    if (crud.flag("_form"))
      for (const Button& button : kRecordButtons)
        if (crud.flag(button.flag)) crud.set(button.result, draw_button(button.label, key + button.key));
    crud.set("_nBtn", place);
  });

  bool bookkeeping = false;
  for (std::string_view m : kSelectionModes) bookkeeping |= mode == m;
  if (!bookkeeping) return;

  Object rows = crud.get("_dataframeselected")["selection"]["rows"];
  crud.set("_selectionchanged", !equals(preselected, rows));
  Object record = no_row();
  crud.set("_dictselected", py::Dict());
  crud.set("_rowselected", py::Dict());
  if (py::length(rows) > 0) {
    std::vector<long long> ids;
    py::guard(
        [&] {
          for (Handle id : rows) ids.push_back(py::as_int(id).value());
          Object chosen = frame::rows_where_in(df, "id", ids);
          Object records = frame::records(chosen);
          Object columns = frame::column_dict(chosen);
          record = py::item(records, 0);  // IndexError when none is left
          crud.set("_dictselected", columns);
          crud.set("_rowselected", records);
        },
        [&](const py::Failure&) {
          record = no_row();
          crud.set("_dictselected", py::Dict());
          crud.set("_rowselected", py::Dict());
        });
  }
  session::set(key + "_selecionados", py::Value({record["id"]}));
  Object handler = crud.get("_callBackSelection");
  if (py::truth(handler) && !equals(handler, "ignore") && !equals(handler, "rerun"))
    py::call(handler, {record});

  if (mode != "single-row" || !crud.flag("_form")) return;
  Object id = record["id"];
  py::Dict where;
  where["id"] = id;
  auto open = [&](const char* form_mode, const char* nothing_selected) {
    if (!py::truth(id)) {
      ui::toast(nothing_selected);
      return;
    }
    renew_form(table);
    py::call_method(self, "showForm", {form_mode, where});
  };
  if (crud.flag("_btnAdd")) {
    renew_form(table);
    py::call_method(self, "showForm", {"CREATION"});
  } else if (equals(crud.get("_rowDoubleClicked"), true) || crud.flag("_btnUpd")) {
    open("UPDATE", "Select one record to update.");
  } else if (crud.flag("_btnDel")) {
    open("DELETE", "Select one record to delete.");
  } else if (crud.flag("_btnView")) {
    open("VIEW", "Select one record to view.");
  } else {
    reopen_form(self, id, where);
  }
}

}  // namespace crud
