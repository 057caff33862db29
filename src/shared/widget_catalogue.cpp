/*
 * Holds one constant table of widget parameters and answers two questions from it: whether a row
 * concerns a widget kind, and whether a key of that kind is kept out of the generated call.
 * applies reads a row's scope and, for own_kind rows, has names look the kind up in the row's
 * list; never_keyword walks the table and puts the consumed rows with the right key through
 * applies. One key can stand in several rows with different meanings, so a lookup by key alone is
 * not enough. Nothing here changes at run time, so no call depends on an earlier one.
 */
#include "shared/widget_catalogue.h"

#include <array>

namespace widget_catalogue {
namespace {

using enum Scope;

// "required": a widget without the key stops the generation; "absent": the feature is off
// while the key is missing; "empty" covers the empty text and null.
constexpr std::array table{
    // Every kind
    Parameter{"fragment", "false", every_kind, "", true,
              "\"true\" in any letter case: the block of a called kind becomes the body of the fragment "
              "function def_frag_<name>"},
    Parameter{"before", "", every_kind, "", true,
              "code lines written at the block indent before the kind's own code"},
    Parameter{"after", "", every_kind, "", true,
              "kinds drawn by a call, except dataframe: code run after the call under `if <name>:`, or the "
              "body of an on_change/on_click \"def\" callback; for: lines at the start of the loop body"},
    Parameter{"select_function", "absent", every_kind, "", true,
              "AgGrid and dataframe: code run when rows are selected"},
    Parameter{"key", "empty: the widget name in double quotes", called, "", false, "the control's key"},
    Parameter{"on_change", "absent", called, "", false,
              "present and empty: the after text runs after the call; \"def\" with an after text, except on "
              "dataframe: a generated callback on_change_<name>"},
    Parameter{"on_click", "absent", called, "", false,
              "present and empty: the after text runs after the call; \"def\" with an after text, except on "
              "dataframe: a generated callback on_click_<name>"},
    Parameter{"args", "required with a \"def\" callback", called, "", false,
              "positional parameters of the generated callback"},
    Parameter{"kwargs", "required with a \"def\" callback", called, "", false,
              "keyword parameters of the generated callback"},
    Parameter{"format_func", "absent", called, "", false,
              "\"_DF_\" (or \"__DF__\") after a \"DF:\" value: shows that frame's labels"},

    // Data source and code kinds
    Parameter{"sql", "select true", own_kind, "sql", false,
              "the query text; session and subscript parameters become bind names"},
    Parameter{"pdatabase", "required", own_kind, "sql", false,
              "connection name, written between single quotes"},
    Parameter{"db", "absent", own_kind, "sql", false,
              "a database object of the dashboard: the query runs as <db>.query(...)"},
    Parameter{"params", "{}", own_kind, "sql", false,
              "empty: bind parameters found in the SQL text; otherwise the bind mapping as written"},
    Parameter{"ttl", "absent or empty: 0.0001", own_kind, "sql", false, "cache lifetime in seconds"},
    Parameter{"stoponerror", "False", own_kind, "sql", false, "stop-on-error flag of the query"},
    Parameter{"convert_dtypes", "false", own_kind, "sql", false,
              "\"true\" in any letter case: convert the result to pyarrow types"},
    Parameter{"session_state", "absent", own_kind, "sql", false,
              "exactly \"True\": keep the result in the session as sst_<name>"},
    Parameter{"returnvalues", "", own_kind, "sql", false,
              "not empty: the result argument of the query's execute"},
    Parameter{"return_first_row", "", own_kind, "sql", false,
              "condition: when true, row_<name> holds the first row"},
    Parameter{"style_x", "absent", own_kind, "sql", false,
              "body of a styling function applied per row; builds <name>_styled"},
    Parameter{"style_y", "absent", own_kind, "sql", false,
              "body of a styling function applied per column; builds <name>_styled"},
    Parameter{"filetoscreen", "absent", own_kind, "sql", false,
              "condition: when true the result goes to filetoscreen, kept in fts_<name>"},
    Parameter{"table", "required", own_kind, "dynamicdata", false, "table name, first argument of select"},
    Parameter{"fields", "required; empty: {}", own_kind, "dynamicdata", false, "columns passed to select"},
    Parameter{"conditions", "required; empty: {}", own_kind, "dynamicdata", false,
              "conditions passed to select"},
    Parameter{"orderby", "required; empty: {}", own_kind, "dynamicdata", false, "order passed to select"},
    Parameter{"decorators", "absent", own_kind, "def", false, "decorator lines above the def line"},
    Parameter{"args", "required", own_kind, "def", false, "positional parameters of the def"},
    Parameter{"kwargs", "required", own_kind, "def", false, "keyword parameters of the def"},
    Parameter{"code", "required", own_kind, "def python", false, "the code lines"},
    Parameter{"name", "required", own_kind, "call_def call_task call_report call_dash import_dash", false,
              "the function, task, report or dashboard called"},
    Parameter{"params", "required; empty: no parameters", own_kind,
              "call_def call_task call_report call_dash import_dash", false, "the call's parameters"},
    Parameter{"key", "absent or empty: the name entry's text in single quotes", own_kind, "import_dash",
              false, "key of the embedded dashboard"},
    Parameter{"fragment", "absent or empty: False", own_kind, "import_dash", false,
              "runs the embedded dashboard as a fragment"},
    Parameter{"prompt", "absent or empty: nothing written", own_kind, "IA_run", false,
              "the prompt, first argument"},
    Parameter{"validate_user", "True", own_kind, "IA_run", false,
              "second argument: check the user's right to the assistant"},
    Parameter{"globals", "{}", own_kind, "IA_run", false,
              "third argument: the names handed to the assistant"},
    Parameter{"var", "required", own_kind, "for", false, "the loop variable"},
    Parameter{"iterable", "absent: None", own_kind, "for", false, "the iterable expression"},

    // Database action kinds
    Parameter{"publicid", "required", own_kind, "inherit", false,
              "id or public id of the dashboard whose widget is taken"},
    Parameter{"name", "required", own_kind, "inherit", false, "the widget taken (\"*\": the first one)"},
    Parameter{"addchild", "false", own_kind, "inherit", false,
              "\"true\" in any letter case: take its children too"},
    Parameter{"pdatabase", "required", own_kind, "Db DbModel", false,
              "connection expression, unquoted; empty: None"},
    Parameter{"pdatabase", "required", own_kind, "DbInsert DbUpdate DbDelete", false,
              "connection name, written between single quotes"},
    Parameter{"action", "required", own_kind, "DbModel", false,
              "\"INSERT\", \"UPDATE\" or \"DELETE\" as an expression; empty: None"},
    Parameter{"table", "required", own_kind, "DbModel DbInsert DbUpdate DbDelete", false,
              "table, unquoted for DbModel, between single quotes for the others"},
    Parameter{"fields", "required", own_kind, "DbModel DbInsert DbUpdate", false,
              "field mapping; \"FTS:\" forms take it from the session"},
    Parameter{"filter", "required", own_kind, "DbModel DbUpdate DbDelete", false,
              "row filter: mapping or condition text (DbModel: empty gives {})"},
    Parameter{"other_params", "required; empty: {}", own_kind, "DbModel", false,
              "mapping handed to the table's triggers"},
    Parameter{"returning", "'id' (DbDelete: \"id\"); empty text: 'id'", own_kind,
              "DbInsert DbUpdate DbDelete", false, "columns returned by the write; null: None"},
    Parameter{"stoponerror", "False", own_kind, "DbModel DbInsert DbUpdate DbDelete", false,
              "stop-on-error flag of the write"},

    // The grid
    Parameter{"data", "required", own_kind, "AgGrid", false,
              "the data-frame variable; \"styled:\" followed by a frame, or a frame followed by \"_styled\", "
              "selects the frame's styled view"},
    Parameter{"allow_unsafe_jscode", "required", own_kind, "AgGrid", false, "empty: True"},
    Parameter{"selection_mode", "", own_kind, "AgGrid", true,
              "empty: \"single\"; a text literal such as \"multiple\""},
    Parameter{"pre_selected_rows", "", own_kind, "AgGrid", true,
              "expression of the row ids selected at start; empty: the ids kept in the session"},
    Parameter{"column_id_selected_rows", "", own_kind, "AgGrid", true,
              "column that identifies rows for selection and row ids"},
    Parameter{"use_checkbox", "", own_kind, "AgGrid", true, "selection by check box"},
    Parameter{"custom_cell_renderer_code", "", own_kind, "AgGrid", true,
              "body of the cell renderer's init; empty: the default renderer"},
    Parameter{"use_pagination", "False", own_kind, "AgGrid", true,
              "\"true\" in any letter case: pagination on"},
    Parameter{"gridOptions", "", own_kind, "AgGrid", false,
              "mapping merged over the built grid options; the grid always receives grid_options_<name>"},
    Parameter{"title", "None", own_kind, "AgGrid", true, "title shown above the grid"},
    Parameter{
        "key", "absent", own_kind, "AgGrid", false,
        "the words hash and count derive the grid key from the data or from the session value <name>_count"},
    Parameter{"height", "absent: none; empty: the per-user parameter, else 300", own_kind, "AgGrid", false,
              "grid height"},
    Parameter{"data_return_mode", "absent: none; empty: DataReturnMode.FILTERED_AND_SORTED", own_kind,
              "AgGrid", false, "returned data"},
    Parameter{"theme", "absent: none; empty: the header's grid theme", own_kind, "AgGrid", false,
              "grid theme"},
    Parameter{"update_mode", "absent or empty: none", own_kind, "AgGrid", false, "update behaviour"},
    Parameter{"update_on", "absent or empty: none", own_kind, "AgGrid", false, "update behaviour"},
    Parameter{"enable_enterprise_modules", "absent: none; empty: False", own_kind, "AgGrid", false,
              "enterprise features"},

    // Data frames, charts and other controls
    Parameter{"data", "required", own_kind, "dataframe", false,
              "the frame shown; a frame followed by \"_styled\" shows its styled view"},
    Parameter{"height", "required", own_kind, "dataframe", false,
              "a text ending in \"vh\" sets the height through setDataFrameHeight; otherwise a keyword"},
    Parameter{"column_order", "always replaced", own_kind, "dataframe", false,
              "becomes column_order_<name>_f, the user's column set-up"},
    Parameter{"selection_mode", "required with select_function", own_kind, "dataframe", false,
              "empty: no selection handling; else a keyword"},
    Parameter{"on_select", "required with select_function and a selection mode", own_kind, "dataframe", false,
              "empty: on_select=lambda: ...; \"def\": the function <name>_on_select"},
    Parameter{"data", "read when grouping", charts, "", false,
              "frame that is grouped; the call then draws df_<name>"},
    Parameter{"x", "absent: no grouping", charts, "", false, "first grouping column"},
    Parameter{"y", "absent: no grouping", charts, "", false,
              "summed column, or an aggregation call starting with \"agg(\""},
    Parameter{"color", "required when grouping", charts, "", false, "second grouping column when not empty"},
    Parameter{"auto_sum", "absent", charts, "", true,
              "\"true\" in any letter case: group by x (and color) and sum y"},
    Parameter{"format", "empty: 'DD/MM/YYYY'", own_kind, "date_input", false, "the date format"},
    Parameter{"mime", "absent", own_kind, "download_button", false,
              "xls, xlsx or excel in any letter case: the spreadsheet MIME type"},
    Parameter{"search_function", "absent", own_kind, "st_searchbox", false,
              "body of the generated search function"},
};

// Compares whole words, so a kind does not match a longer one that starts alike: "Db" is found in
// "Db DbModel" but not in "DbModel DbInsert DbUpdate DbDelete". A plain substring search would
// accept the second and give Db widgets the table parameter. Letter case counts.
bool names(std::string_view list, std::string_view kind) {
  // An empty list, such as the rows of the other scopes carry, gives false at once.
  while (!list.empty()) {
    // With "def python" and the kind "python": the blank is at 3, "def" differs, 4 characters are
    // cut off, and "python" is left for the second round.
    size_t end = list.find(' ');
    // For the last word end is npos, and substr then takes all that is left, so that word needs no
    // case of its own.
    if (list.substr(0, end) == kind) return true;
    // Has to leave before the cut: npos + 1 wraps round to 0, so nothing would be removed and the
    // loop would compare the last word for ever.
    if (end == std::string_view::npos) break;
    // The blank goes with the word. Exactly one blank is expected between kinds: a second one
    // would leave an empty word, which an empty kind would match.
    list.remove_prefix(end + 1);
  }
  return false;
}

}  // namespace

// The span points into the table, which has static storage, as do the literals its views name, so
// a caller may keep it for as long as the program runs. The rows for every kind and for called
// kinds stand before the narrower ones: for AgGrid, the called row of key comes before the grid's
// own, so a caller that wants the special wording must not stop at the first match.
std::span<const Parameter> parameters() { return table; }

// Tests one row against one kind; running it over parameters() gives the parameters of that kind.
// Two rows with the same key may both pass: for "def", args passes through the called row and
// through the row that names def.
bool applies(const Parameter& parameter, std::string_view kind) {
  // There is no default case: a scope added to the enum without a case here falls to the final
  // false, so its rows would concern no kind and their consumed flag would have no effect.
  switch (parameter.scope) {
    // Both scopes pass whatever the kind is, since no list is consulted: on_change passes for
    // "sql" as it does for "button". The called rows all have consumed false, so they never make
    // never_keyword true.
    case every_kind:
    case called:
      return true;
    // The ending decides, so a new kind named "x_chart" gets data, x, y, color and auto_sum with
    // no edit of the table, while "chart", without the underscore, does not.
    case charts:
      return kind.ends_with("_chart");
    // A new kind reaches these parameters only once its name is written in the row's kinds.
    case own_kind:
      return names(parameter.kinds, kind);
  }
  return false;
}

// One consumed row that applies is enough, even when a narrower row for the same key is not
// consumed. For import_dash and fragment, the own row says false but the every_kind row is
// consumed, so the answer is true. For dataframe and selection_mode, the consumed row belongs to
// AgGrid and the dataframe row is not consumed, so the answer is false and the key may become a
// keyword.
bool never_keyword(std::string_view kind, std::string_view key) {
  // The key and the flag are tested first, so a list of kinds is searched just for rows that can
  // still decide the answer.
  for (const Parameter& parameter : table)
    if (parameter.key == key && parameter.consumed && applies(parameter, kind)) return true;
  // A key found in no row ends here like one whose rows are not consumed, such as height of
  // AgGrid. An option the table does not know is therefore reported as one that may be passed on.
  return false;
}

}  // namespace widget_catalogue
