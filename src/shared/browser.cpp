/*
 * Drives a Python Crud object from C++. The setters only fill members; show() passes them on in
 * one setBrowser call, adds the record form if there is one and has the Crud draw. The readers
 * then fetch the Crud's underscore attributes on each call, so they reflect its state at that
 * moment and belong after show(). drop_cache() and hand_over() work through session entries named
 * after the table, which outlive this object. The free functions at the end build the pydantic
 * classes and instances that form() takes.
 */
#include "shared/browser.h"

#include <algorithm>

#include "platform/frame.h"
#include "platform/session.h"
#include "python/callable.h"
#include "python/classes.h"

namespace browser {
namespace {

// Keeps three states apart: an unset flag becomes None, while true and false become Python bools.
// An unset button is thus not the same as one switched off.
py::Object optional_flag(const std::optional<bool>& flag) {
  return flag ? py::Value(*flag).object : py::none();
}

// These strings are looked up as attributes of Python modules by field_type, so their spelling
// must match Python's.
const char* type_name(Kind kind) {
  switch (kind) {
    case Kind::text:
      return "str";
    case Kind::email:
      return "EmailStr";
    case Kind::boolean:
      return "bool";
    case Kind::integer:
      return "int";
    case Kind::decimal:
      return "float";
    case Kind::date:
      return "date";
    case Kind::time:
      return "time";
    case Kind::datetime:
      return "datetime";
    case Kind::choice:
      return "Literal";
  }
  return "str";
}

py::Object field_type(const Field& field) {
  switch (field.kind) {
    case Kind::email:
      return py::attribute("pydantic", "EmailStr");
    case Kind::date:
    case Kind::time:
    case Kind::datetime:
      return py::attribute("datetime", type_name(field.kind));
    case Kind::choice: {
      py::List options;
      for (const std::string& option : field.options) options.append(py::str(option));
      // Subscripting Literal with a tuple spreads its items: the options "a" and "b" give
      // Literal["a", "b"], which accepts just those two texts.
      return py::item(py::attribute("typing", "Literal"), py::tuple_of(options));
    }
    // Text, boolean, integer and decimal remain here, and their names are all Python builtins.
    default:
      return py::attribute("builtins", type_name(field.kind));
  }
}

}  // namespace

Browser::Browser(std::string_view table, std::optional<std::string> title)
    : Browser(py::call(py::attribute("utils.library.crud", "Crud"), {table},
                       {{"title", title ? py::Value(*title) : py::Value(nullptr)}})) {}

// Until a setter replaces them, the optional settings go to the Crud as None, except the selection
// callback, which goes as the string "ignore".
Browser::Browser(py::Object crud)
    : crud_(std::move(crud)),
      conditions_(py::none()),
      binds_(py::none()),
      order_(py::none()),
      height_(py::none()),
      on_select_(py::str("ignore")),
      form_(py::none()),
      write_check_(py::none()) {}

Browser& Browser::columns(std::vector<Column> columns) {
  // Starting from a new dict drops the columns of an earlier call. Insertion order gives the
  // display order, and an expression listed twice keeps its first position with the last caption.
  columns_ = py::Dict();
  for (const Column& column : columns) columns_[py::str(column.expression)] = py::str(column.caption);
  return *this;
}

Browser& Browser::where(const db::Binds& equal) {
  conditions_ = equal.dict;
  // Clears the binds an earlier SQL condition may have left, so they are not sent along with these
  // values. The two where() forms replace each other; they do not combine.
  binds_ = py::none();
  return *this;
}

Browser& Browser::where(std::string_view condition, const db::Binds& binds) {
  conditions_ = py::str(condition);
  binds_ = binds.dict;
  return *this;
}

Browser& Browser::order(std::vector<std::pair<std::string, std::string>> columns) {
  py::Dict order;
  for (const auto& [column, direction] : columns) order[py::str(column)] = py::str(direction);
  order_ = order;
  return *this;
}

Browser& Browser::buttons(const Buttons& buttons) {
  buttons_ = buttons;
  return *this;
}

Browser& Browser::selection_mode(std::string_view mode) {
  mode_ = mode;
  return *this;
}

Browser& Browser::height(long long pixels) {
  height_ = py::integer(pixels);
  return *this;
}

Browser& Browser::on_select(py::Object callback) {
  on_select_ = std::move(callback);
  return *this;
}

Browser& Browser::form(py::Object model_instance, py::Object write_check) {
  form_ = std::move(model_instance);
  write_check_ = std::move(write_check);
  return *this;
}

Browser& Browser::share_connection(const Browser& other) {
  // Passes on the connection object that the other Crud holds now. If that one is later given a
  // different connection, this browser does not follow.
  py::set(crud_, "_conn", py::get(other.crud_, "_conn"));
  return *this;
}

void Browser::show(bool force_refresh) {
  py::call_method(crud_, "setBrowser", {columns_},
                  {{"conditions", conditions_},
                   {"orderby", order_},
                   {"addBtn", optional_flag(buttons_.add)},
                   {"updBtn", optional_flag(buttons_.update)},
                   {"delBtn", optional_flag(buttons_.remove)},
                   {"viewButton", optional_flag(buttons_.view)},
                   {"selectionmode", mode_},
                   {"callBackSelection", on_select_},
                   {"height", height_},
                   {"params", binds_}});
  // setForm has to come before the Crud's show, which does the drawing. Without a model it is not
  // called at all, and a write check given with a None model has no effect.
  if (!form_.is_none()) py::call_method(crud_, "setForm", {form_, write_check_});
  py::call_method(crud_, "show", {force_refresh});
  // Each drawing starts again at the first free place of the button row.
  next_place_ = 0;
}

// The ids come from the grid's selection state, in its order, and are then checked against the
// loaded frame. With 7, 3 and 9 selected and only 3 and 7 loaded, the result is 7, 3.
std::vector<Id> Browser::selected_ids() const {
  std::vector<Id> chosen;
  py::Object state = py::get(crud_, "_dataframeselected");
  for (py::Handle id : py::item(py::item(state, "selection"), "rows"))
    if (auto value = py::as_int(id)) chosen.push_back(*value);
  py::Object df = frame();
  // Without a frame or a selection there is nothing to look up, so the result is empty and the
  // frame is not searched.
  if (df.is_none() || chosen.empty()) return {};
  // Only ids of rows still loaded: a row that went away is no selection.
  py::Rows present(frame::rows_where_in(df, "id", chosen));
  std::vector<Id> loaded;
  for (size_t r = 0; r < present.size(); ++r)
    if (auto value = py::as_int(present.at(r, "id"))) loaded.push_back(*value);
  // Walking chosen instead of loaded is what keeps the grid's order; returning loaded would give
  // the frame's.
  std::vector<Id> result;
  for (Id id : chosen)
    if (std::find(loaded.begin(), loaded.end(), id) != loaded.end()) result.push_back(id);
  return result;
}

// Takes the id from selected_row(), so with several rows selected it can differ from the first
// entry of selected_ids(). It needs a column captioned "id".
std::optional<Id> Browser::selected_id() const {
  std::optional<py::Dict> row = selected_row();
  if (!row) return std::nullopt;
  return py::as_int((*row)["id"]);
}

std::optional<py::Dict> Browser::selected_row() const {
  std::vector<Id> ids = selected_ids();
  if (ids.empty()) return std::nullopt;
  py::Object records = frame::records(frame::rows_where_in(frame(), "id", ids));
  // The frame is filtered a second time to get whole rows, and an empty outcome is answered with
  // nullopt before item 0 is read.
  if (py::length(records) == 0) return std::nullopt;
  return py::as_dict(py::item(records, 0));
}

py::Object Browser::frame() const { return py::get(crud_, "_df"); }

py::Rows Browser::rows() const { return py::Rows(frame()); }

py::Object Browser::next_button_column() {
  py::Object places = py::get(crud_, "_columnsBtn");
  long long first = py::as_int(py::get(crud_, "_nBtn")).value_or(0);
  // _nBtn is the offset of the first free place, and next_place_ counts those already given out
  // since show(). With _nBtn at 2, successive calls give items 2, 3 and so on, so each call uses
  // up a place.
  return py::item(places, first + next_place_++);
}

bool Browser::added() const { return py::truth(py::get(crud_, "_btnAdd")); }
bool Browser::updated() const { return py::truth(py::get(crud_, "_btnUpd")); }
bool Browser::deleted() const { return py::truth(py::get(crud_, "_btnDel")); }
bool Browser::viewed() const { return py::truth(py::get(crud_, "_btnView")); }

// For the table "usersgroups" this is "_df_utils.library.crud_usersgroups". Only the table name
// varies, so two browsers on one table in the same session share the entry, and dropping it
// affects both.
std::string Browser::cache_key() const {
  return "_df_utils.library.crud_" + py::text(py::get(crud_, "_table"));
}

void Browser::drop_cache() const { session::set(cache_key(), nullptr); }

void Browser::hand_over(Id id) const {
  // The selection has its own entry, the cache key plus a suffix, so drop_cache() leaves it in
  // place. The id is wrapped as a single element because the entry holds a collection.
  session::set(cache_key() + "_selecionados_crud", py::Value({py::Value(id)}));
}

db::Db Browser::db() const { return db::Db(py::get(crud_, "_conn")); }

// Each field becomes a pair of type and Field info, passed to create_model as a keyword argument.
// Field names must therefore be unique: a repeated name overwrites the earlier declaration.
py::Object record_model(std::string_view name, const std::vector<Field>& fields) {
  py::Dict declarations;
  for (const Field& field : fields) {
    // The title is left out when empty, so pydantic does not receive a blank one. By default
    // pydantic does not validate defaults, which is why a None fallback can stand beside a type
    // such as int.
    py::Object info = field.title.empty() ? py::call(py::attribute("pydantic", "Field"), {field.fallback})
                                          : py::call(py::attribute("pydantic", "Field"), {field.fallback},
                                                     {{"title", field.title}});
    py::Object type = field_type(field);
    // AfterValidator runs once pydantic has validated the type, so check receives the converted
    // value, an int for an integer field and not the typed text.
    if (field.check)
      type = py::item(py::attribute("typing", "Annotated"),
                      py::tuple({type, py::call(py::attribute("pydantic", "AfterValidator"),
                                                {py::callable("browser.field_check", field.check)})}));
    declarations[py::str(field.name)] = py::tuple({type, info});
  }
  return py::call_with(py::attribute("pydantic", "create_model"), {py::str(name)}, declarations);
}

py::Object new_record(py::Handle model, const db::Binds& values) {
  py::Object instance = py::call(model);
  // model_copy applies the update without validation, so the values must already have the fields'
  // types. An empty dict skips the copy.
  if (py::length(values.dict))
    instance = py::call_method(instance, "model_copy", {}, {{"update", values.dict}});
  return instance;
}

}  // namespace browser
