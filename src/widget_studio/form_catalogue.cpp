/*
 * Builds the parameter catalogue of a widget kind: a Python dict from each parameter's name to a
 * record of its type, default and help. details drives the work: it finds the callable a kind
 * names, reads its signature and docstring through Python's inspection, adds the extra keys the
 * generator understands, and lays the fixed table of the kind, if there is one, over the result.
 * Later steps replace records of the same name, so their order decides which description wins. The
 * docstring itself travels beside the result, in the session's "help_of_widget". Separate
 * functions list the kinds that can be offered.
 */
#include "widget_studio/form_catalogue.h"

#include <string>

#include "platform/session.h"
#include "python/classes.h"
#include "python/control.h"
#include "python/values.h"
#include "widget_studio/form_kinds.h"

namespace widget_form::catalogue {
namespace {

// An entry that is no parameter of a callable: a key the generator reads, or a parameter of
// one of the system's own kinds. `help` null: the record has no "help" member.
struct Entry {
  std::string_view name;
  std::string_view type;
  const char* help;
  // The same text that add_signature writes for a parameter without a default, so entries from
  // both sources read alike. The "sql" entry of the "sql" kind is the one that sets another text.
  std::string_view fallback = "N/A";
};

// The fixed tables of the system's own kinds, each kind's entries in the form's order.
struct Table {
  // An initializer_list refers to its elements without owning them. The arrays behind kTables last
  // as long as that namespace-scope constant; a Table built inside a function and returned would
  // point at entries that are gone.
  std::string_view kind;
  std::initializer_list<Entry> entries;
};

constexpr const char* kTaskParams = "Dict paramns to pass to procedure task:\nEx: **Dict({'par1':'OK'})";
constexpr const char* kDashParams = "Dict paramns to pass to Dashboard:\nEx: **Dict({'par1':'OK'})";
// Shared by the DbInsert, DbUpdate, DbDelete and DbModel tables, so a new wording changes all
// four. The "sql" kind has a text of its own.
constexpr const char* kStop = "True to Stop the program if a error occurred.";
constexpr const char* kUpdateTable = "Name of table to update. Use schema.table_name if schema is mandatory";
// Shared by DbUpdate and DbDelete; DbModel words its filter separately because it also covers
// inserts.
constexpr const char* kFilter = "Dict of field:value to filter with condition and, or a 'str' condition";
constexpr const char* kReturningQuoted =
    "Name of column to return in df if database is compatible. Put None if not. Default 'id'.";
constexpr const char* kScreenFill =
    "Use FTS:[name_of_file_to_screen] to automatically fill a Dict.\nOr use "
    "screentofile(st.session_state.['name_of_file_to_screen'],prefix='prefix_to_delete',delete_id=[True : to "
    "delete 'id' column])";

// details compares a kind with these names exactly, case included, so "Db" does not pick up
// "DbInsert". A table alone does not put a new kind on offer: offered_kinds takes the system's own
// kinds from kinds::kOwn. The names within a table must differ, since a second entry of the same
// name would replace the first one's record.
const std::initializer_list<Table> kTables{
    {"st_metric",
     {{"label", "str", "The label of metric"},
      {"value", "str", "Value of metric"},
      {"bgcolor", "str", nullptr},
      {"delta", "str", nullptr},
      {"deltacolor", "str", nullptr},
      {"key", "str", nullptr},
      {"img", "str", nullptr},
      {"imgdirection", "str", nullptr}}},
    {"def",
     {{"decorators", "memo", nullptr},
      {"args", "str", nullptr},
      {"kwargs", "str", nullptr},
      {"code", "python", nullptr}}},
    {"DbInsert",
     {{"pdatabase", "database", "Name of connection to execute"},
      {"table", "str", "Name of table to insert. Use schema.table_name if schema is mandatory"},
      {"fields", "memo",
       "Dict of field:value to insert.\nUse FTS:[name_of_file_to_screen] to automatically fill a Dict.\nOr "
       "use "
       "screentofile(st.session_state.['name_of_file_to_screen'],prefix='prefix_to_delete',delete_id=[True : "
       "to "
       "delete 'id' column])"},
      {"returning", "str",
       "Name of column to return in df if database is compatible. Put None if not. Default id."},
      {"stoponerror", "bool", kStop}}},
    {"DbUpdate",
     {{"pdatabase", "database", "Name of connection to execute"},
      {"table", "str", kUpdateTable},
      {"fields", "memo",
       "Dict of field:value to update. \nUse FTS:[name_of_file_to_screen] to automatically fill a Dict.\nOr "
       "use "
       "screentofile(st.session_state.['name_of_file_to_screen'],prefix='prefix_to_delete',delete_id=[True : "
       "to "
       "delete 'id' column])"},
      {"filter", "memo", kFilter},
      {"returning", "str", kReturningQuoted},
      {"stoponerror", "bool", kStop}}},
    {"Db", {{"pdatabase", "database", "Name of connection"}}},
    {"DbDelete",
     {{"pdatabase", "database", "Name of connection to execute"},
      {"table", "str", kUpdateTable},
      {"filter", "memo", kFilter},
      {"returning", "str", kReturningQuoted},
      {"stoponerror", "bool", kStop}}},
    {"DbModel",
     {{"action", "str", "'INSERT', 'UPDATE' or 'DELETE', or a variable with it."},
      {"pdatabase", "database", "Name of 'connection' to execute"},
      {"table", "str", "Name of 'table' to execute action. Use 'schema.table_name' if schema is mandatory"},
      {"fields", "memo", "Dict of field:value to execute action"},
      {"filter", "memo",
       "Dict of field:value to filter with condition and, or a 'str' condition. Only to UPDATE or DELETE"},
      {"other_params", "memo",
       "Aditional parameter of Dict to send to trigger in other_params. ( Does not save in database)."},
      {"stoponerror", "bool", kStop}}},
    {"IA_run",
     {{"prompt", "python", "What prompt to send to IA"},
      {"validate_user", "boolean", "True if is to validate global permissions to access IA."},
      {"globals", "python", "\"Memory\" of Python to send to IA, in case to compile response."}}},
    {"for",
     {{"var", "str", "Variable for each value of iterable"},
      {"iterable", "str", "Iterable value"},
      {"after", "python", "Python code to execute for each value"}}},
    {"sql",
     {{"pdatabase", "database",
       "Set connection name to execute the query, or create Db before and set in db field bottom"},
      {"db", "Db", "The Db object name created before this."},
      {"sql", "sql", nullptr, "Type the SQL Query to execute"},
      {"params", "paramnssql",
       "The dictionary of params to bind in SQL. Or in blank, to fully interpret by widget names."},
      {"session_state", "bool",
       "If True, generate a control of st.session_state.df_name of dataframe. Set it to None to refresh "
       "dataframe."},
      {"filetoscreen", "bool",
       "True ( or condition  ) to set the columns values by name to 'st.session_state.name_of_column' "
       "automatically. ( to fill many inputs at same time from de dataframe )"},
      {"returnvalues", "bool",
       "True ( default ) to return values of query, or False to only execute without return cursor"},
      {"stoponerror", "bool", "If error on query, st.stop() application."},
      {"return_first_row", "bool",
       "True ( or condition ) to return the first row of dataframe in object name ( "
       "row_[name_of_obj].columnname "
       "or None). False by default"},
      {"convert_dtypes", "bool",
       "True to use pandas.convert_dtypes to pyarrow. **Does not return NULL in query**"},
      {"ttl", "int", "Time in seconds to keep data alive in cache"},
      {"style_y", "style", nullptr},
      {"style_x", "style", nullptr}}},
    {"python", {{"code", "python", "Enter Python code to execute."}}},
    {"st_searchbox",
     {{"label", "str", nullptr},
      {"search_function", "python", nullptr},
      {"default", "str", nullptr},
      {"default_use_searchterm", "str", nullptr},
      {"default_options", "str", nullptr},
      {"placeholder", "str", nullptr},
      {"rerun_on_update", "bool", nullptr},
      {"clear_on_submit", "bool", nullptr},
      {"key", "str", nullptr},
      {"after", "python", nullptr}}},
    {"dynamicdata",
     {{"table", "dynamicdata", nullptr},
      {"fields", "str", nullptr},
      {"conditions", "str", nullptr},
      {"orderby", "str", nullptr}}},
    {"GoogleChart",
     {{"gglecharttype", "gglecharttype", nullptr},
      {"data", "str", nullptr},
      {"title", "str", nullptr},
      {"legend", "bool", nullptr},
      {"colors", "list", nullptr},
      {"width", "str", nullptr},
      {"height", "str", nullptr}}},
    {"call_def",
     {{"name", "str", "Name of procedure (def) in the dashboard to execute."},
      {"params", "paramnssql", "Dict paramns to pass to procedure:\nEx: **Dict({'par1':'OK'})"}}},
    {"call_task", {{"name", "str", "Name of Task to execute."}, {"params", "paramnssql", kTaskParams}}},
    {"call_report",
     {{"name", "str", "Name of report to call report viewer"},
      {"params", "paramnssql", "Dict paramns to pass to report:\nEx: **Dict({'par1':'OK'})"}}},
    {"call_dash",
     {{"name", "str", "Name or PublicID of Dashboard to open"}, {"params", "memo", kDashParams}}},
    {"openDialogDash",
     {{"pDashID", "str", "Name or PublicID of Dashboard to open"},
      {"myparameters", "memo", kDashParams},
      {"dismissible", "bool", "Can be closed with ESC ou clicking outside dialog box"},
      {"on_dismiss", "str", "igonre, rerun or callable procedure when close dialog box"}}},
    {"import_dash",
     {{"name", "str", nullptr},
      {"key", "str", nullptr},
      {"fragment", "bool", nullptr},
      {"params", "memo", nullptr}}},
    {"inherit",
     {{"publicid", "str", "Public ID of Dashboard to inherit widget"},
      {"name", "str", "Name of widget to inherit"},
      {"addchild", "bool", "True if must inherit the child widget of object"}}},
};

// Keys the generator reads beyond a callable's own parameters.
const Entry kBefore{"before", "python", "Python code to execute before the widget"};
// The code dialog edits this same member, "after", for the input kinds, so the key must stay equal
// in both places. The "for" and "st_searchbox" tables carry an "after" of their own.
const Entry kAfter{"after", "python", "Python code to execute after the widget"};
// Used just when the signature of AgGrid has no "title" itself; see add_extras.
const Entry kTitle{"title", "str", "Title for de grid. "};
// Added for AgGrid in this order, behind the parameters of its signature. If the signature already
// has one of these names, the record here replaces it.
const std::initializer_list<Entry> kGridSelection{
    {"selection_mode", "str", "Selection mode: 'single' or 'multiple'"},
    {"use_checkbox", "boolean", "Condition to use checkbox to select line, or True"},
    {"use_pagination", "boolean", "Use pagination. Default False"},
    {"pre_selected_rows", "str", "Array of index line to charge grid selected"},
    {"column_id_selected_rows", "str", "Name of column ID to select rows, without '' "}};
// The code dialog edits this member for AgGrid and dataframe, so the key must match the one there.
const Entry kSelectFunction{"select_function", "python", "Python code to execute after grid"};
const Entry kCellRenderer{"custom_cell_renderer_code", "cell_renderer",
                          "JS to execute on cell render AgGrid. Take the wizard at right"};
const Entry kAutoSum{"auto_sum", "bool",
                     "True to 'auto sum' the dataframe, grouping by column X and summing column Y"};

// No help and a help of None differ: without a value the record has no "help" member, while None
// is stored as the member's value. Code that reads a record has to expect both.
py::Dict record(py::Value type, py::Value fallback, std::optional<py::Value> help) {
  py::Dict entry;
  entry["type"] = type.object;
  entry["default"] = fallback.object;
  if (help) entry["help"] = help->object;
  return entry;
}

// Assigning to a name that is already there replaces its record but keeps its place, as Python
// dicts do. A null help is turned into "no value" here, so that the record gets no "help" member
// instead of one holding None.
void add(py::Dict& catalogue, const Entry& entry) {
  catalogue[py::str(entry.name)] =
      record(entry.type, entry.fallback, entry.help ? std::optional<py::Value>(entry.help) : std::nullopt);
}

// Python's getattr with three arguments returns the fallback on an AttributeError; any other error
// raised by the lookup still comes through.
py::Object python_getattr(py::Handle object, std::string_view name, py::Handle fallback) {
  return py::call(py::attribute("builtins", "getattr"), {object, name, fallback});
}

// The callable that a kind names, or None. Only a missing attribute is absorbed.
py::Object callable_of(py::Handle obj, std::string_view kind) {
  // Kinds that live outside `obj` are matched first, each in its own module, and the rest are
  // looked up on `obj`. A kind such as "for", with no such attribute, ends as None and is left to
  // the fixed tables. The imports are not covered by getattr's fallback: when st_aggrid is not
  // installed, the failure passes through details to its caller.
  py::Object none = py::none();
  if (kind == "AgGrid") return python_getattr(py::import("st_aggrid"), "AgGrid", none);
  if (kind == "st_ace") return python_getattr(py::import("streamlit_ace"), "st_ace", none);
  if (kind == "st_quill") return python_getattr(py::import("streamlit_quill"), "st_quill", none);
  if (kinds::among(kinds::kCommonHelpers, kind))
    return python_getattr(py::import("utils.library.common"), kind, none);
  if (kind == "get_Param" || kind == "set_Param")
    return python_getattr(py::import("utils.library.param"), kind, none);
  return python_getattr(obj, kind, none);
}

// The signature of what was found; None when it is no callable or shows no signature (such a
// kind has no parameters of its own, as an unknown one).
py::Object signature_of(py::Handle found) {
  if (!py::truth(py::call(py::attribute("builtins", "callable"), {found}))) return py::none();
  py::Object signature = py::none();
  // inspect.signature raises ValueError or TypeError for callables that expose no signature, as
  // some built-in ones do. Turning that into None lets details go on to the fixed tables instead
  // of failing for the whole kind.
  py::guard([&] { signature = py::call(py::attribute("inspect", "signature"), {found}); },
            [&](const py::Failure&) { signature = py::none(); });
  return signature;
}

// Expects a signature that was really obtained; details checks for None before the call. The
// records follow the order in which the callable declares its parameters.
void add_signature(py::Dict& catalogue, py::Handle found, py::Handle signature) {
  py::Object doc = python_getattr(found, "__doc__", py::none());
  py::Dict help_doc;
  // A missing, empty or non-text docstring leaves `help_doc` empty. The lookup below then gives
  // None for each parameter, so the records still have a "help" member.
  if (py::as_text(doc) && py::truth(doc)) {
    session::set("help_of_widget", doc);
    help_doc = described_parameters(doc);
  }
  // inspect marks a missing annotation or default with this object. It is compared by identity
  // because None, False and "" are real defaults that must be kept.
  py::Object empty = py::attribute("inspect", "Parameter").attr("empty");
  for (py::Handle parameter : py::call_method(signature.attr("parameters"), "values")) {
    py::Object name = parameter.attr("name");
    py::Object annotation = parameter.attr("annotation");
    py::Object fallback = parameter.attr("default");
    // A parameter `width=None` gets type "N/A" and default None; `label: str` gets its annotation
    // as text and default "N/A". The default stays the Python object it was and is not turned into
    // text.
    catalogue[name] = record(annotation.is(empty) ? py::str("N/A") : py::str(py::text(annotation)),
                             fallback.is(empty) ? py::str("N/A") : fallback,
                             py::Value(py::call_method(help_doc, "get", {name})));
  }
}

// Called after add_signature and only when a signature was found, so a kind known from the fixed
// tables alone gets none of these keys.
void add_extras(py::Dict& catalogue, std::string_view kind) {
  if (kinds::among(kinds::kInputs, kind)) {
    add(catalogue, kBefore);
    add(catalogue, kAfter);
  }
  if (kind == "AgGrid") {
    // "title" leads; a signature's own "title" keeps its record there.
    py::Dict ordered;
    // A dict keeps insertion order and cannot insert at the front, so a new one is started with
    // "title" and the others follow. Parameters data, title, height come out as title, data,
    // height, and the selection entries are added behind them.
    if (catalogue.contains("title"))
      ordered["title"] = catalogue["title"];
    else
      add(ordered, kTitle);
    for (auto [name, entry] : catalogue)
      if (py::text(name) != "title") ordered[name] = entry;
    // `catalogue` is a reference, so this hands the reordered dict to details. The entries below
    // must be added after it, or they would go to the dict being replaced.
    catalogue = ordered;
    for (const Entry& entry : kGridSelection) add(catalogue, entry);
  }
  if (kind == "dataframe" || kind == "data_editor" || kind == "AgGrid") add(catalogue, kSelectFunction);
  if (kind == "AgGrid") add(catalogue, kCellRenderer);
  // Both conditions count: "bar_chart" takes a "data" parameter and gets the entry, while
  // "plotly_chart" names its argument differently and does not. "GoogleChart" fails the suffix
  // test, having no underscore.
  if (kind.ends_with("_chart") && catalogue.contains("data")) add(catalogue, kAutoSum);
}

}  // namespace

py::Dict details(py::Handle obj, std::string_view kind) {
  py::Dict catalogue;
  // Cleared before anything is looked up, so a kind without a docstring does not leave the
  // previous kind's help in the session.
  session::set("help_of_widget", nullptr);
  // These kinds skip the lookup, the signature and the extras, and get just what the fixed tables
  // hold for them.
  if (!kinds::among(kinds::kNeverInspected, kind)) {
    py::Object found = callable_of(obj, kind);
    if (py::truth(found)) {
      py::Object signature = signature_of(found);
      if (!signature.is_none()) {
        add_signature(catalogue, found, signature);
        add_extras(catalogue, kind);
      }
    }
  }
  // The tables come last, so an entry here overrides a signature's record of the same name. A kind
  // that has neither a signature nor a table gives an empty dict, not an error.
  for (const Table& table : kTables)
    if (table.kind == kind)
      for (const Entry& entry : table.entries) add(catalogue, entry);
  return catalogue;
}

// The result maps each parameter name the docstring documents to its description. Help is
// optional: if docstring_parser is missing or cannot read the text, the guard gives an empty dict
// and the parameters are still listed. The reset also discards names gathered before the failure,
// so the result is complete or empty.
py::Dict described_parameters(py::Handle docstring) {
  py::Dict described;
  py::guard(
      [&] {
        py::Object parsed = py::call(py::attribute("docstring_parser", "parse"), {docstring});
        for (py::Handle parameter : parsed.attr("params"))
          described[parameter.attr("arg_name")] = parameter.attr("description");
      },
      [&](const py::Failure&) { described = py::Dict(); });
  return described;
}

// dir returns the names sorted, so the list is alphabetical. Classes pass the test too, being
// callable, while constants and submodules drop out.
py::List public_callables(py::Handle obj) {
  py::List names;
  py::Object is_callable = py::attribute("builtins", "callable");
  for (py::Handle name : py::call(py::attribute("builtins", "dir"), {obj})) {
    // Tested before the attribute is fetched, so names with a leading underscore are not touched.
    // The getattr below has no fallback: a listed name that cannot be read raises to the caller.
    if (py::text(name).starts_with("_")) continue;
    if (py::truth(py::call(is_callable, {py::call(py::attribute("builtins", "getattr"), {obj, name})})))
      names.append(name);
  }
  return names;
}

// Streamlit's names come first in alphabetical order, then the system's own in the order of
// kinds::kOwn. Nothing removes duplicates, so a name in both would be offered twice.
py::List offered_kinds() {
  py::List kinds = public_callables(py::import("streamlit"));
  for (std::string_view kind : kinds::kOwn) kinds.append(py::str(kind));
  return kinds;
}

}  // namespace widget_form::catalogue
