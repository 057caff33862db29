// The table browser Crud, its record form, the read-only grid and the record form component,
// as the module utils.library.crud offers them. A Crud is a plain Python object: its state is
// its instance dictionary (the attributes pages read and set), so the collector sees it all.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "platform/db.h"
#include "python/classes.h"
#include "python/values.h"

namespace crud {
using py::Handle;
using py::Object;

inline constexpr const char* kModule = "utils.library.crud";

// "_df_utils.library.crud_" + table: the session key of a table's cached rows, and the prefix
// of its other session keys.
std::string cache_key(std::string_view table);

// One Crud instance, by its attributes.
struct Self {
  Handle self;
  Object get(const char* name) const { return py::get(self, name); }
  void set(const char* name, py::Value value) const { py::set(self, name, std::move(value)); }
  bool flag(const char* name) const { return py::truth(get(name)); }
  std::string table() const { return py::text(get("_table")); }
  db::Db conn() const { return db::Db(get("_conn")); }
};

// Methods (first parameter: the instance).
void init(Handle self, Object table, Object db, Object title);
void set_browser(Handle self, Object columns, Object conditions, Object orderby, Object grid_options,
                 Object add, Object update, Object remove, Object view, Object selection_mode,
                 Object on_select, Object width, Object height, Object style, Object params);
// `write_check(mode, values, where)`, when given, runs in the write's transaction before the
// form writes; whatever it raises refuses the write and is shown as the form's error.
void set_form(Handle self, Object instance, Object write_check);
void new_key(Handle self);
void show(Handle self, Object force_refresh);
void df_to_pydantic(Handle self, Object df);
void show_form(Handle self, Object mode, Object where);
// showForm(openingmode, whereclause=None) as the dialog calls it.
void show_form_entry(Handle self, py::VarArgs args, py::VarKwargs kwargs);

// The record form's key. Its inputs are keyed "<form key>_<opening>_<field>", the opening
// naming the mode, the record and the form's revision (form_opening), and for a record the row
// as it showed it (opened_row): a key the page sent says which form it was in.
std::string form_key(std::string_view table);
// The form's revision, renewed each time a button opens it: an opening in the same mode for the
// same record gets inputs of its own, not those left by a dialog closed by its cross (which runs
// nothing). It alternates between two values: the run that draws the inputs of one drops those
// of the other, so two openings in a row never share inputs.
long long form_revision(std::string_view table);
void set_form_revision(std::string_view table, long long revision);
void renew_form(std::string_view table);
inline constexpr long long kFormRevisions[] = {0, 1};
// "<MODE>_<id>_<revision>", "<MODE>_new_<revision>" where `where` names no id.
std::string form_opening(std::string_view mode, Handle where, long long revision);
// The keys of the inputs of the record form of `model` opened so.
std::vector<std::string> form_input_keys(std::string_view table, Handle model, std::string_view opening);
// A short digest of the row of `id` as the record form shows it, read now (nullopt: gone, or
// unreadable). A form on a record keys its inputs by it too, after its opening.
std::optional<std::string> opened_row(Handle self, Handle id);
// The record form's dialog body, as the dialog wraps it (its name is part of the dialog's id).
Object form_body();

// A submitted record form: the validated instance (None when refused or not submitted) and the
// fields whose inputs the user changed from what the form showed when it opened.
struct Submission {
  Object instance;
  std::vector<std::string> edited;
};
// pydantic_form, with the edited fields.
Submission submit_form(Object key, Object model, Object submit_label, Object readonly, Object revision,
                       Object exact_fields);
// Whether the inputs of the form opened at this revision are on the page, opened in this
// session (its values then come from what it was filled with when it opened, not from the model).
bool form_is_open(Handle key, Handle model, Handle revision);
// The session keys of the inputs of the form opened at this revision.
std::vector<std::string> input_keys(Handle key, Handle model, Handle revision);

// Module functions.
Object brw_aggrid(Object df, Object selection_mode, Object key, Object height);
// exact_fields: names of decimal fields typed as text with every digit (numeric columns); a
// field annotated Decimal is one whatever is given.
Object pydantic_form(Object key, Object model, Object submit_label, Object readonly, Object revision,
                     Object exact_fields);

// The selection state type (the framework's attribute dictionary) around {"selection": ...}.
Object selection_state(Object rows);

// What both grids share: the display copy, the scripts and the call.
struct GridRequest {
  Handle frame;
  bool multiple = false;
  Object preselected;   // a list of ids
  Object column_state;  // the saved column state, or None
  long long height = 450;
  py::Value update_on;
  std::string key;
  Object theme;  // None: the grid's own look
};
Object draw_grid(const GridRequest& request);
// The ids that the answer reports, or `fallback` when it reports none.
Object reported_rows(Handle answer, Object fallback);
// A value as JavaScript reads it, surviving the add-on's removal of comments and spaces.
std::string js_literal(Handle value);
// The frame the grid is given: "!<" cells reduced to formatting markup.
Object display_copy(Handle df);

}  // namespace crud
