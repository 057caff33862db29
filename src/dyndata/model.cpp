// The record model of a type, built from its form fields on every run.
#include <string>

#include "dyndata/dyndata.h"
#include "platform/db.h"
#include "python/classes.h"
#include "python/control.h"
#include "python/values.h"

namespace dyndata {
namespace {

struct KindType {
  const char* kind;
  const char* module;
  const char* name;
};
// Holds names, not resolved Python objects, so the table stays a compile-time constant and
// field_type looks the attribute up on each call. "Literal" resolves to the bare typing.Literal,
// which record_model must subscript with choices or replace by str.
constexpr KindType kKindTypes[] = {
    {"str", "builtins", "str"},           {"int", "builtins", "int"},   {"float", "builtins", "float"},
    {"bool", "builtins", "bool"},         {"memo", "builtins", "str"},  {"date", "datetime", "date"},
    {"datetime", "datetime", "datetime"}, {"time", "datetime", "time"}, {"file_uploader", "builtins", "str"},
    {"Literal", "typing", "Literal"},
};

// record_model skips these kinds before it reads the name or parses formconfig, so they add
// nothing to the model and their configuration cannot make it fail.
bool has_no_value(const std::string& kind) { return kind == "divider" || kind == "title"; }

// Builds Annotated[type, info]. The default travels inside info, so create_model needs no separate
// (type, default) pair.
py::Object annotated(py::Handle type, py::Handle info) {
  return py::item(py::attribute("typing", "Annotated"), py::tuple({type, info}));
}

// Field(default, title=..., **config): the configuration's keys that Field takes are its own
// arguments; the others (options, multiselection, ...) travel in json_schema_extra, which is
// where Field puts unknown keywords.
py::Object field_info(py::Handle fallback, const std::string& name, const std::string& title,
                      py::Handle config) {
  py::Object field = py::attribute("pydantic", "Field");
  // Reads the accepted keywords from the signature of the installed Field, so no list of them has
  // to be kept here.
  py::Object parameters = py::get(py::call(py::attribute("inspect", "signature"), {field}), "parameters");
  py::Dict kwargs;
  kwargs[py::str("title")] = py::str(title);
  py::Dict extra;
  for (auto [key, value] : py::as_dict(config)) {
    std::string option = py::text(key);
    // Both are already passed below: a second "default" would collide with the positional one, and
    // "title" would replace the title taken from the column.
    if (option == "title" || option == "default")
      py::raise("ValueError",
                "O campo \"" + name + "\": a configuração não pode ter a chave \"" + option + "\"");
    // For {"max_length": 40, "options": "a;b"}, max_length becomes an argument of Field and
    // options goes to extra. A stored json_schema_extra is nested in extra like any other key,
    // because the assignment after the loop would overwrite it in kwargs.
    if (py::truth(py::call_method(parameters, "__contains__", {key})) && option != "json_schema_extra")
      kwargs[key] = value;
    else
      extra[key] = value;
  }
  if (py::length(extra)) kwargs[py::str("json_schema_extra")] = extra;
  return py::call_with(field, {py::Value(fallback)}, kwargs);
}

// Missing or empty text gives an empty dict, so the caller can use get without a check. JSON of
// another shape, such as [1], raises an error naming the field, which draw_page shows instead of
// the form.
py::Object parsed_config(py::Handle stored, const std::string& name) {
  if (py::is_missing(stored) || py::text_or_empty(stored).empty()) return py::Dict();
  py::Object config = py::from_json(py::text(stored));
  if (!py::is_dict(config))
    py::raise("ValueError", "O campo \"" + name + "\": a configuração não é um objeto JSON");
  return config;
}

}  // namespace

py::Object field_type(py::Handle kind) {
  const std::string text = py::text_or_empty(kind);
  // The comparison is exact and case-sensitive: "Int" matches no row and ends as str.
  for (const KindType& each : kKindTypes)
    if (text == each.kind) return py::attribute(each.module, each.name);
  return py::attribute("builtins", "str");
}

std::vector<std::string> split_options(const std::string& text) {
  // Starts with one empty option, so n separators give n + 1 options: "a;b;" gives "a", "b" and
  // "", and an empty text gives a single empty option, not an empty list.
  std::vector<std::string> options(1);
  for (char c : text) {
    if (c == ';' || c == '\n')
      options.emplace_back();
    else
      options.back() += c;
  }
  return options;
}

py::Object options_of(py::Handle options) {
  if (!py::as_text(options)) py::raise("TypeError", "\"options\" deve ser um texto");
  const std::string text = py::text(options);
  py::List values;
  if (text.starts_with("SQL:")) {
    const std::string rest = text.substr(4);
    // Only the first colon after the prefix separates, so the query may hold colons:
    // "SQL:erp:select a::text from t" gives the connection "erp" and the query "select a::text
    // from t".
    const size_t colon = rest.find(':');
    if (colon == std::string::npos)
      py::raise("ValueError", "Opções \"SQL:\" pedem a conexão e a consulta: SQL:conexão:consulta");
    db::Db source(rest.substr(0, colon));
    py::Object frame = source.frame(rest.substr(colon + 1));
    // Without columns, position 0 below would be out of range. The empty list makes record_model
    // fall back to str.
    if (py::length(py::get(frame, "columns")) == 0) return values;
    // This is frame.iloc[:, 0]: the column is taken by position, whatever its name, and later
    // columns are ignored.
    py::Object first =
        py::call_method(py::get(frame, "iloc"), "__getitem__",
                        {py::tuple({py::call(py::attribute("builtins", "slice"), {py::none()}), 0})});
    // tolist gives plain Python values, so an integer column without nulls yields int choices,
    // while split text yields only str.
    for (py::Handle value : py::call_method(first, "tolist")) values.append(value);
    return values;
  }
  for (const std::string& option : split_options(text)) values.append(py::str(option));
  return values;
}

// Attributes are added in sequence order and create_model keeps that order for the model's fields.
// Failures are not caught here; draw_page guards the call and shows the message.
py::Object record_model(py::Handle table_name, py::Handle type_id) {
  db::Db db;
  py::Rows fields(
      db.frame("select name, title, type, formconfig from dynamictypes_fields"
               " where showinform = true and dynamictypes_id = :id order by sequence asc",
               {{"id", type_id}}));

  py::Dict attrs;
  // Set before the loop so that it comes first. A field definition named externalid replaces this
  // entry but keeps its position.
  attrs[py::str("externalid")] =
      annotated(py::attribute("builtins", "str"),
                py::call(py::attribute("pydantic", "Field"), {py::none()}, {{"title", "External ID"}}));
  for (size_t r = 0; r < fields.size(); ++r) {
    const std::string kind = fields.text_at(r, "type");
    if (has_no_value(kind)) continue;
    const std::string name = fields.text_at(r, "name");
    std::string title = fields.text_at(r, "title");
    if (title.empty()) title = name;
    py::Object type = field_type(fields.at(r, "type"));
    // None serves as default even where the type is int or date, since pydantic does not validate
    // defaults unless told to.
    py::Object fallback = py::none();
    py::Object config = parsed_config(fields.at(r, "formconfig"), name);
    if (kind == "Literal") {
      // Without choices (none given, or an option query without rows) the field is text.
      py::Object options = py::call_method(config, "get", {"options"});
      py::Object choices = options.is_none() ? py::Object(py::List()) : options_of(options);
      if (py::length(choices) == 0) {
        type = py::attribute("builtins", "str");
      } else {
        // The tuple spreads the choices into separate arguments: "a;b" gives Literal["a", "b"]
        // with "a" as the default.
        type = py::item(py::attribute("typing", "Literal"), py::tuple_of(choices));
        fallback = py::item(choices, 0);
      }
    }
    // Of two definitions with the same name, the later one wins, at the position of the earlier.
    attrs[py::str(name)] = annotated(type, field_info(fallback, name, title, config));
  }
  return py::call_with(py::attribute("pydantic", "create_model"), {py::Value(table_name)}, attrs);
}

}  // namespace dyndata
