// The Crud object's state: every attribute with its initial value, and the settings calls.
#include "crud.h"
#include "platform/session.h"
#include "python/control.h"

namespace crud {
namespace {

// A tag stands for each starting value because the values are Python objects, which a constexpr
// table cannot hold; initial_value turns the tag into the object.
enum class Initial { none, no, yes, zero, single_row, empty_selection };

// Every attribute a Crud has, in the order the constructor sets them; nothing else is added
// later. _title, _conn and _table come from the arguments.
struct Attribute {
  const char* name;
  Initial initial;
};
constexpr Attribute kAttributes[] = {
    {"_browser", Initial::no},
    {"_selectionmode", Initial::single_row},
    {"_columnsBrowser", Initial::none},
    {"_conditionsBrowser", Initial::none},
    {"_paramsBrowser", Initial::none},
    {"_orderby", Initial::none},
    {"_brwheight", Initial::none},
    {"_brwwidth", Initial::none},
    {"_gridoptions", Initial::none},
    {"_style", Initial::none},
    {"_callBackSelection", Initial::none},
    {"_addButton", Initial::yes},
    {"_updButton", Initial::yes},
    {"_delButton", Initial::yes},
    {"_viewButton", Initial::yes},
    {"_form", Initial::no},
    {"_classForm", Initial::none},
    {"_writeCheck", Initial::none},
    {"_dfsessionname", Initial::none},
    {"_df", Initial::none},
    {"_dataframeselected", Initial::empty_selection},
    {"_dictselected", Initial::none},
    {"_rowselected", Initial::none},
    {"_selectionchanged", Initial::no},
    {"_rowDoubleClicked", Initial::no},
    {"_btnAdd", Initial::none},
    {"_btnUpd", Initial::none},
    {"_btnDel", Initial::none},
    {"_btnView", Initial::none},
    {"_columnsBtn", Initial::none},
    {"_nBtn", Initial::zero},
};

// Builds the value anew on each call, so two Crud objects never share the nested selection dict
// and a change made to one is not seen in the other. The return after the switch serves only a
// value outside the enum.
py::Value initial_value(Initial initial) {
  switch (initial) {
    case Initial::none:
      return nullptr;
    case Initial::no:
      return false;
    case Initial::yes:
      return true;
    case Initial::zero:
      return 0;
    case Initial::single_row:
      return "single-row";
    case Initial::empty_selection: {
      py::Dict selection;
      selection["rows"] = py::List();
      selection["columns"] = py::List();
      py::Dict state;
      state["selection"] = selection;
      return state;
    }
  }
  return nullptr;
}

}  // namespace

// The session slot of the table's rows, and the stem of further slots: "_count", "_selecionados"
// and "_selecionados_crud" are appended to it elsewhere, so a change of format must reach them all
// together. show_form sets the bare slot to None after a write.
std::string cache_key(std::string_view table) {
  return "_df_" + std::string(kModule) + "_" + std::string(table);
}

std::string form_key(std::string_view table) { return "my_form_" + std::string(table); }

// Reads as 0 or 1 whatever the session holds: a missing slot or a value that is no integer gives
// 0, any other number than 0 gives 1. renew_form relies on this when it subtracts from 1.
long long form_revision(std::string_view table) {
  return py::as_int(session::get(form_key(table) + "_revision", 0)).value_or(0) == 0 ? 0 : 1;
}

void set_form_revision(std::string_view table, long long revision) {
  session::set(form_key(table) + "_revision", revision);
}

// Flips the revision between 0 and 1, which changes the text form_opening builds, say from
// "UPDATE_7_0" to "UPDATE_7_1". show_form then finds no matching opening and reads the row again.
// Two renewals in a row lead back to the first text.
void renew_form(std::string_view table) { set_form_revision(table, 1 - form_revision(table)); }

// Mode UPDATE with {"id": 7} and revision 1 gives "UPDATE_7_1"; CREATION with None gives
// "CREATION_new_0". A where that is no dict, or has no "id", counts as new.
std::string form_opening(std::string_view mode, Handle where, long long revision) {
  bool named =
      !where.is_none() && py::is_dict(where) && py::truth(py::call_method(where, "__contains__", {"id"}));
  return std::string(mode) + "_" + (named ? py::text(py::item(where, "id")) : std::string("new")) + "_" +
         std::to_string(revision);
}

// The prefix must stay the form_key that show_form hands to submit_form. For a form on a record,
// show_form's own revision is the opening followed by "_" and the row digest.
std::vector<std::string> form_input_keys(std::string_view table, Handle model, std::string_view opening) {
  return input_keys(py::str(form_key(table)), model, py::str(opening));
}

// Both type checks come before the first set, so a refused argument leaves the object as it was.
// Calling it again puts every attribute of the table back to its initial value, the form and its
// check included.
void init(Handle self, Object table, Object db, Object title) {
  if (!title.is_none() && !py::as_text(title)) py::raise("TypeError", "Crud: title must be a text or None");
  if (!py::as_text(table)) py::raise("TypeError", "Crud: table must be a text");
  Self crud{self};
  crud.set("_title", title);
  // Db objects are cheap, connect lazily and are safe to share; one per browser keeps pages'
  // replacements of _conn local to that browser.
  crud.set("_conn", db.is_none() ? py::call(py::attribute("utils.library.db", "Db")) : db);
  crud.set("_table", table);
  for (const Attribute& attribute : kAttributes) crud.set(attribute.name, initial_value(attribute.initial));
}

void set_browser(Handle self, Object columns, Object conditions, Object orderby, Object grid_options,
                 Object add, Object update, Object remove, Object view, Object selection_mode,
                 Object on_select, Object width, Object height, Object style, Object params) {
  Self crud{self};
  crud.set("_columnsBrowser", columns);
  crud.set("_conditionsBrowser", conditions);
  crud.set("_paramsBrowser", params);
  crud.set("_gridoptions", grid_options);
  // Only the four button flags carry over a later call that leaves them out.
  const std::pair<Object&, const char*> flags[] = {
      {add, "_addButton"}, {update, "_updButton"}, {remove, "_delButton"}, {view, "_viewButton"}};
  // None means the argument was left out; False is a value like any other and is stored, which is
  // how a button is turned off after init has set it to True.
  for (const auto& [value, attribute] : flags)
    if (!value.is_none()) crud.set(attribute, value);
  crud.set("_callBackSelection", on_select);
  crud.set("_browser", true);
  crud.set("_selectionmode", selection_mode);
  crud.set("_orderby", orderby);
  crud.set("_brwwidth", width);
  crud.set("_brwheight", height);
  crud.set("_style", style);
}

// The instance is the form's current model, not a fixed template: load_row and df_to_pydantic
// replace _classForm with an updated copy. A write_check of None means no check; otherwise write
// calls it with the mode's name, the values and the where, inside the transaction and before any
// row is touched.
void set_form(Handle self, Object instance, Object write_check) {
  Self crud{self};
  crud.set("_form", true);
  crud.set("_classForm", instance);
  crud.set("_writeCheck", write_check);
}

// Raises the table's counter and empties the slot named by _dfsessionname. The counter is read
// first, so the KeyError leaves the session unchanged.
void new_key(Handle self) {
  Self crud{self};
  std::string key = cache_key(crud.table());
  Object count = py::item(session::state(), key + "_count");  // KeyError before the first show()
  session::set(key + "_count", py::call(py::attribute("operator", "add"), {count, 1}));
  session::set(py::text(crud.get("_dfsessionname")), nullptr);
}

Object selection_state(Object state) { return py::call(py::attribute(kModule, "dfselstate"), {state}); }

}  // namespace crud
