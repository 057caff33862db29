// The parameter inputs of the widget form: one per catalogue entry of the chosen kind, chosen
// by the entry's type text and name, each starting from the stored value.
#include <regex>

#include "platform/db.h"
#include "platform/session.h"
#include "platform/ui.h"
#include "python/classes.h"
#include "python/control.h"
#include "python/values.h"
#include "widget_studio/form_catalogue.h"
#include "widget_studio/form_editors.h"
#include "widget_studio/form_keys.h"
#include "widget_studio/form_run.h"
#include "widget_studio/widget_store.h"

namespace widget_form {
namespace {

// Turns the catalogue of the chosen kind into form inputs and gathers what is entered in
// run.values. For each entry, draw_parameters builds a Parameter, seeds the session under its key,
// lets input_for pick one of these enumerators from kRules and has draw_input draw it; code and
// query editors go on to draw_editor, most choice lists to choice_options. The Run is shared
// state: its kind must be set beforehand, and an input can read the values of those drawn before
// it, as the query check does. An entry that meets no rule becomes plain.
enum class Input {
  dynamic_type,
  code_section,
  chart_type,
  connection,
  style,
  cell_renderer,
  python,
  html,
  sql,
  chart_spec,
  bind_parameters,
  true_false,
  literal,
  data_frames,
  databases,
  callbacks,
  dismiss,
  width,
  label_visibility,
  row_selection,
  selection,
  plain,
};

// A parameter takes the input of the first rule it meets: its type text is among `types` or
// starts with `prefix`, or its name is among `names`; `kind`, when given, must be the widget's.
struct Rule {
  // Compared whole with the trimmed type text before the first "|": an entry typed "bool | None"
  // is looked up as "bool", while "boolean" needs its own place in the list.
  std::initializer_list<std::string_view> types;
  // Empty means no prefix test. input_for checks for that first, since every text starts with the
  // empty one and the rule would otherwise match each parameter.
  std::string_view prefix;
  std::initializer_list<std::string_view> names;
  std::string_view kind;
  Input input;
};

// Order decides, as the first match wins. The selection_mode rule limited to "dataframe" has to
// stand before the general one, or it would never be reached; likewise a parameter named "data"
// whose type starts with "Literal" gets the literal list, not the data frames.
const std::initializer_list<Rule> kRules{
    {{"dynamicdata"}, "", {}, "", Input::dynamic_type},
    {{"ColumnConfigMappingInput", "WidgetArgs", "WidgetKwargs", "memo"},
     "",
     {"args", "kwargs"},
     "",
     Input::code_section},
    {{"gglecharttype"}, "", {}, "", Input::chart_type},
    {{"database"}, "", {}, "", Input::connection},
    {{"style"}, "", {}, "", Input::style},
    {{"cell_renderer"}, "", {}, "", Input::cell_renderer},
    {{"python"}, "", {}, "", Input::python},
    {{"SupportsStr"}, "", {}, "", Input::html},
    {{"sql"}, "", {}, "", Input::sql},
    {{"AltairChart", "VegaLiteSpec"}, "", {}, "", Input::chart_spec},
    {{"paramnssql"}, "", {}, "", Input::bind_parameters},
    {{"bool", "<class 'bool'>", "boolean", "Divider"}, "", {}, "", Input::true_false},
    {{}, "Literal", {}, "", Input::literal},
    {{}, "", {"data"}, "", Input::data_frames},
    {{"Db"}, "", {}, "", Input::databases},
    {{"WidgetCallback"}, "", {}, "", Input::callbacks},
    {{}, "", {"on_dismiss"}, "", Input::dismiss},
    {{"Width"}, "", {}, "", Input::width},
    {{"LabelVisibility"}, "", {}, "", Input::label_visibility},
    {{}, "", {"selection_mode"}, "dataframe", Input::row_selection},
    {{}, "", {"selection_mode"}, "", Input::selection},
};

// Choice lists whose options are fixed: each option is written as it stands in the code.
struct FixedChoices {
  Input input;
  std::initializer_list<const char*> options;
};
// choice_options searches this table before its switch, so an input listed here needs no case
// there. The inner quotes belong to the value: choosing 'rerun' stores seven characters, quotes
// included, while True is stored bare.
const std::initializer_list<FixedChoices> kFixedChoices{
    {Input::true_false, {"True", "False"}},
    {Input::dismiss, {"'ignore'", "'rerun'"}},
    {Input::width, {"'stretch'", "'content'"}},
    {Input::label_visibility, {"'visible'", "'hidden'", "'collapsed'"}},
    {Input::row_selection, {"'single-row'", "'multi-row'"}},
    {Input::selection, {"'single'", "'multiple'"}},
};

// The double quotes are part of each option. A stored value of line without them equals none of
// the eleven, so preselect appends it as a twelfth option and selects index 11.
constexpr std::initializer_list<const char*> kChartTypes{
    "\"line\"",  "\"scatter\"", "\"bubble\"", "\"bar\"",        "\"horizontal_bar\"", "\"pie\"",
    "\"donut\"", "\"gantt\"",   "\"gauge\"",  "\"gauge_half\"", "\"clock\""};

// The wizard's state, reset each time the form opens it.
void reset_wizard() {
  // The session outlives a single run, so each key has to be put back here; one left out would
  // carry a choice from the previous opening into the next. Each list key gets a new list of its
  // own, so appending to one does not show up in another.
  session::set("conexao_select", nullptr);
  session::set("tabela_principal", nullptr);
  session::set("tabela_principal_select", nullptr);
  session::set("alias_principal", "");
  session::set("joins", py::List());
  session::set("colunas_selecionadas", py::List());
  session::set("condicoes_where", "");
  session::set("order_by", py::List());
  session::set("group_by_manual", py::List());
  session::set("usar_group_by_automatico", true);
  session::set("sql_gerado", nullptr);
  session::set("modo_edicao_sql", false);
  session::set("resultado_validacao", nullptr);
}

// One catalogue entry as the loop draws it.
struct Parameter {
  std::string name;
  std::string type;         // the type text up to its first "|", trimmed
  // literal_options reads its choices from this text. For "Literal['a', 'b'] | None" it holds
  // everything before the bar, trailing space included.
  std::string first_piece;  // the same, untrimmed
  std::string help;
  std::string label;
  std::string key;
  py::Object start;  // the stored value, None when the row has none
};

std::string trimmed(std::string_view text) {
  size_t first = text.find_first_not_of(" \t\r\n");
  // A blank or empty text has no first character to keep. Returning here keeps npos out of the
  // substr below, which would throw on it.
  if (first == std::string_view::npos) return "";
  size_t last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

std::string label_of(const std::string& name, const std::string& type) {
  std::string label = name;
  for (size_t i = 0; i < label.size(); ++i) {
    // toupper and tolower are undefined for negative values other than EOF, which a plain char can
    // hold for a non-ASCII byte; hence the cast. The text is handled byte by byte: on_dismiss of
    // type WidgetCallback becomes "On dismiss (WidgetCallback)".
    unsigned char c = static_cast<unsigned char>(label[i]);
    label[i] = static_cast<char>(i == 0 ? std::toupper(c) : std::tolower(c));
    if (label[i] == '_') label[i] = ' ';
  }
  return label + " (" + type + ")";
}

std::string help_of(py::Handle entry, const Parameter& p) {
  py::Object given = py::call_method(entry, "get", {"help", py::none()});
  // Covers both None and an empty help text, so the tricks below are appended to an empty string
  // and not to the word "None".
  std::string help = py::truth(given) ? py::text(given) : "";
  if (p.type == "DateValue")
    help +=
        "\n\nTrick: set to DATE:9999/99/99, where '9' use the current Y/M/D, or a fixed number, or a number "
        "with "
        "signal.\nEx: DATE:9999/-1/01 to first day of previous month, or DATE:9999/-1/31 to last day of "
        "previous month";
  if (p.type.starts_with("OptionSequence"))
    help +=
        "\n\nTrick: use DF:df_name with columns 'id' and 'label' to automatically use column 'id' as "
        "returned value. "
        "Use this together with format_func";
  if (p.name.starts_with("format_func"))
    help += "\n\nTrick: use __DF__ to use column 'label' of dataframe to show as visible value of a option.";
  return help;
}

// The value an input starts from: an entered value the session keeps, else the stored one;
// a stored or entered value that is no text (a JSON false, 0, true) as its Python text.
py::Object seed(const py::Object& value) {
  // None has to become the empty text before the last line, which would otherwise seed the input
  // with the word "None". A stored false passes both tests and comes out as "False", matching the
  // option of that spelling.
  if (value.is_none()) return py::str("");
  if (py::as_text(value)) return value;
  return py::str(py::text(value));
}

py::List options_of(std::initializer_list<const char*> texts) {
  py::List options;
  for (const char* text : texts) options.append(py::str(text));
  return options;
}

// Where a stored value stands among the options; a value that is not among them is added.
py::Object preselect(py::List& options, const py::Object& stored) {
  // Any falsy stored value counts as nothing stored. With no options either, there is no index to
  // give, so the result is None; with options, the first is preselected. The list is taken by
  // reference because a stored value missing from it is appended: with options a and b and stored
  // c, the list grows to three and the result is 2. Callers must therefore call this before they
  // draw the list.
  if (py::length(options) == 0 && (stored.is_none() || !py::truth(stored))) return py::none();
  if (stored.is_none() || !py::truth(stored)) return py::integer(0);
  std::string wanted = py::text(stored);
  for (size_t i = 0; i < py::length(options); ++i)
    if (py::text(options[i]) == wanted) return py::integer(static_cast<long long>(i));
  options.append(py::str(wanted));
  return py::integer(static_cast<long long>(py::length(options) - 1));
}

py::Object stored_value(const Run& run, const std::string& name) {
  return run.stored.contains(py::str(name)) ? py::Object(run.stored[py::str(name)]) : py::none();
}

std::string text_of(const py::Object& value) { return value.is_none() ? std::string() : py::text(value); }

// The widgets of the dashboard of one kind, by name.
py::List widgets_of_kind(const Run& run, std::string_view kind) {
  py::List names;
  py::Rows rows(run.all_widgets);
  for (size_t r = 0; r < rows.size(); ++r) {
    std::string name = rows.text_at(r, "name");
    // A name starting with "#" marks a widget that is commented out, so it is not offered as a
    // choice.
    if (rows.text_at(r, "type") == kind && !name.starts_with("#")) names.append(py::str(name));
  }
  return names;
}

py::List literal_options(const std::string& piece) {
  py::List options;
  static const std::regex quoted("'([^']*)'");
  static const std::regex truth("\\b(True|False)\\b");
  for (std::sregex_iterator it(piece.begin(), piece.end(), quoted), end; it != end; ++it)
    options.append(py::str("'" + (*it)[1].str() + "'"));
  // True and False are looked for only when no quoted option was found, so a mixed type such as
  // "Literal['auto', True]" offers just 'auto'. "Literal[True, False]" has no quotes and gives
  // both words. A type with neither, such as "Literal[1, 2]", gives an empty list, and the value
  // can still be typed in.
  if (py::length(options) == 0)
    for (std::sregex_iterator it(piece.begin(), piece.end(), truth), end; it != end; ++it)
      options.append(py::str((*it)[1].str()));
  return options;
}

py::List choice_options(const Run& run, Input input, const Parameter& p) {
  for (const FixedChoices& fixed : kFixedChoices)
    if (fixed.input == input) return options_of(fixed.options);
  switch (input) {
    case Input::literal:
      return literal_options(p.first_piece);
    case Input::data_frames: {
      py::List frames = widgets_of_kind(run, "sql");
      // Without an SQL widget on the dashboard the list would be empty; new_data gives the user
      // one name to start from.
      if (py::length(frames) == 0) frames.append(py::str("new_data"));
      return frames;
    }
    case Input::databases:
      return widgets_of_kind(run, "Db");
    case Input::callbacks: {
      py::List callbacks = widgets_of_kind(run, "def");
      // Appended after the dashboard's own def widgets, so this list always has at least one
      // option.
      callbacks.append(py::str("def"));
      return callbacks;
    }
    default:
      return py::List();
  }
}

// The connections of the secrets file, in their order; quoted for the kinds whose generated
// code takes the connection as an expression.
py::List connections(std::string_view kind) {
  py::List names;
  py::guard(
      [&] {
        // For a connection named main, the kinds "Db" and "DbModel" get 'main' with quotes and the
        // others get main. If reading the names fails, the handler drops those already gathered;
        // the input is still drawn, and a name can be typed in.
        bool quoted = kind == "Db" || kind == "DbModel";
        for (const std::string& name : db::connection_names())
          names.append(py::str(quoted ? "'" + name + "'" : name));
      },
      [&](const py::Failure&) { names = py::List(); });
  return names;
}

py::List dynamic_types() {
  py::List names;
  db::Db db;
  // to_regclass gives null for a table that does not exist, where selecting from it would fail. A
  // database without dynamictypes thus yields an empty list and not an error.
  if (db.rows("select 1 where to_regclass('dynamictypes') is not null").empty()) return names;
  py::Rows rows = db.rows("select name from dynamictypes order by name");
  for (size_t r = 0; r < rows.size(); ++r) names.append(py::str(rows.text_at(r, "name")));
  return names;
}

void show_check(const std::optional<std::string>& error) {
  if (error)
    ui::error(*error);
  else
    ui::info("Correct syntax");
}

bool button_in(py::Handle columns, long long place, std::string_view label, py::Kwargs kwargs) {
  return ui::button_in(py::item(columns, place), label, kwargs);
}

// The editors of code and query text. Each gives the editor's text.
std::string draw_editor(Run& run, Input input, const Parameter& p) {
  // These settings are the editor's defaults until a case changes them; the python and sql cases
  // set a height, and the others that need something different pass settings of their own.
  editor::Settings settings;
  switch (input) {
    case Input::code_section: {
      std::string text;
      // The lambda fills text by reference while the expander is open, and the return below
      // depends on it having run by then. The other expander cases work the same way.
      ui::in(ui::expander(p.label, {{"expanded", false}}),
             [&] { text = editor::ace(p.start, p.key, settings); });
      return text;
    }
    case Input::style: {
      std::string text;
      const char* title = p.name == "style_x" ? ":material/folder_open: style columns (col)"
                                              : ":material/folder_open: style rows (row)";
      ui::in(ui::expander(title, {{"expanded", false}}), [&] {
        if (!p.help.empty()) ui::write(p.help);
        text = editor::ace(p.start, p.key, {.min_lines = std::nullopt, .height = 350, .wrap = false});
        // A style is the body of a function that returns the style.
        if (ui::button(":material/check:", {{"key", "check_style" + p.name}}))
          show_check(editor::syntax_error(text, true));
      });
      return text;
    }
    case Input::cell_renderer: {
      std::string text;
      ui::in(ui::expander(":material/folder_open: Custom cell_renderer", {{"expanded", false}}), [&] {
        if (!p.help.empty()) ui::write(p.help);
        text = editor::ace(p.start, p.key, {.language = "javascript", .wrap = false});
      });
      return text;
    }
    case Input::python: {
      ui::write("Python code " + p.name);
      // Leaves 250 of the page's grid height for the rest of the form: a grid of 600 gives an
      // editor of 350. At 250 or less, positive gives none and no height is imposed.
      if (run.kind == "python" || run.kind == "def") settings.height = positive(grid_height() - 250);
      std::string text = editor::ace(p.start, p.key, settings);
      py::Object row = ui::columns(py::Value{0.08, 0.92});
      if (button_in(row, 0, ":material/check:", {{"key", "check_pyt" + p.name}})) {
        // The code of a def and a search function are function bodies: they may return.
        bool body = (run.kind == "def" && p.name == "code") || p.name == "search_function";
        show_check(editor::syntax_error(text, body));
      }
      return text;
    }
    case Input::html:
      ui::write("(Html) Text of " + p.name);
      return editor::ace(p.start, p.key, {.language = "html", .wrap = false});
    case Input::sql: {
      ui::write("Query SQL");
      // Looked up on each draw, not just when the wizard is opened, so a failing import shows
      // before the editor is drawn.
      py::Object wizard = py::attribute("utils.library.sqlcraft", "sql_wizard");
      settings.language = "sql";
      // With the unset grid height of 300 this is -60, so positive gives none; a grid of 800 gives
      // 440.
      settings.height = positive(grid_height() - 360);
      std::string text = editor::ace(p.start, p.key, settings);
      py::Object row = ui::columns(py::Value{0.2, 0.2, 0.6});
      bool check = button_in(row, 0, ":material/check:",
                             {{"help", "Check"}, {"key", "salvar_sql" + p.name}, {"width", "stretch"}});
      bool open_wizard = button_in(row, 1, ":material/wand_stars: Wizard",
                                   {{"key", "btn_wizard_sql" + p.name}, {"width", "stretch"}});
      // Both buttons are drawn before either is acted on, so the row keeps its layout whichever is
      // pressed. An empty query is not checked.
      if (check && !text.empty()) {
        // The connection entered above, on which the query is to run.
        std::string connection = text_of(py::call_method(run.values, "get", {"pdatabase", ""}));
        // run.values holds only the parameters drawn so far, so pdatabase has to come before the
        // query in the catalogue. If it is absent or unanswered, the connection name is the empty
        // text.
        auto [faulty, message] = db::Db(connection).check_syntax(text);
        if (faulty) ui::error(message);
      }
      if (open_wizard) {
        // Has to come before the call, or the wizard would open on the tables, joins and
        // conditions of its last use.
        reset_wizard();
        py::call(wizard);
      }
      return text;
    }
    case Input::chart_spec: {
      std::string text;
      ui::in(ui::expander(p.type, {{"expanded", true}}), [&] {
        if (!p.help.empty()) ui::write(p.help);
        text = editor::ace(p.start, p.key, settings);
      });
      return text;
    }
    case Input::bind_parameters: {
      std::string text;
      ui::in(ui::expander(":material/folder_open: Parameters", {{"expanded", false}}), [&] {
        if (!p.help.empty()) ui::write(p.help);
        text = editor::ace(p.start, p.key, settings);
      });
      return text;
    }
    default:
      return "";
  }
}

py::Object draw_input(Run& run, Input input, const Parameter& p) {
  switch (input) {
    case Input::dynamic_type: {
      py::List names = dynamic_types();
      // Has to run before the list is drawn: it may append the stored value, and the index it
      // returns counts on that addition.
      py::Object index = preselect(names, p.start);
      return ui::selectbox(p.label, names, {{"index", index}, {"key", p.key}, {"help", p.help}});
    }
    case Input::chart_type: {
      py::List types = options_of(kChartTypes);
      py::Object index = preselect(types, p.start);
      return ui::selectbox(p.label, types,
                           {{"index", index},
                            {"placeholder", "Selecione o tipo de gráfico"},
                            {"key", p.key},
                            {"help", p.help}});
    }
    case Input::connection:
      // No index is given because a stored connection reaches the input through the session, which
      // draw_parameters fills under this key beforehand. A new widget has nothing seeded there and
      // shows the placeholder.
      return ui::selectbox(p.label, connections(run.kind),
                           {{"index", nullptr},
                            {"placeholder", "Selecione a conexão"},
                            {"key", p.key},
                            {"help", p.help},
                            {"accept_new_options", true}});
    case Input::code_section:
    case Input::style:
    case Input::cell_renderer:
    case Input::python:
    case Input::html:
    case Input::sql:
    case Input::chart_spec:
    case Input::bind_parameters:
      // The editors give a C++ string, wrapped here so that run.values holds a Python object
      // whichever input was drawn.
      return py::str(draw_editor(run, input, p));
    case Input::plain: {
      std::string stored = text_of(p.start);
      py::Object value = py::none();
      bool drawn = py::guard(
          [&] {
            value = ui::text_input(p.label, {{"value", stored}, {"key", p.key}, {"help", p.help}});
          },
          [&](const py::Failure& failure) {
            ui::error(p.label + " - " + p.name + " - " + stored + " - " + p.key + " - " + failure.message +
                      " ");
          });
      // Reached when the first attempt failed. This one leaves out the key, so it does not take up
      // the session's entry for it and starts from the stored text alone; the parameter still gets
      // an input and a value.
      if (!drawn) value = ui::text_input(p.label, {{"value", stored}, {"help", p.help}});
      return value;
    }
    default: {
      // A choice list: a value typed in is kept as it stands.
      py::Object chosen =
          ui::selectbox(p.label, choice_options(run, input, p),
                        {{"index", nullptr}, {"key", p.key}, {"accept_new_options", true}, {"help", p.help}});
      // Unanswered is the empty text, as a stored row reopens.
      return chosen.is_none() ? py::str("") : chosen;
    }
  }
}

Input input_for(const Run& run, const Parameter& p) {
  for (const Rule& rule : kRules) {
    bool by_type = std::find(rule.types.begin(), rule.types.end(), p.type) != rule.types.end() ||
                   (!rule.prefix.empty() && p.type.starts_with(rule.prefix));
    bool by_name = std::find(rule.names.begin(), rule.names.end(), p.name) != rule.names.end();
    // The kind is an added condition and never matches by itself. For selection_mode, a
    // "dataframe" widget stops at row_selection, while any other kind fails this test there and
    // goes on to the selection rule.
    if ((by_type || by_name) && (rule.kind.empty() || rule.kind == run.kind)) return rule.input;
  }
  return Input::plain;
}

// The row's parameters; a row without any (null, empty) has none. A text that cannot be read
// starts the inputs blank too, and the form says that a save writes them in its place.
py::Dict stored_parameters(const Run& run) {
  py::Dict stored;
  // A new widget has no row to read, so the empty dictionary makes each parameter start blank. The
  // same empty dictionary is what remains when reading fails below.
  if (!run.from_row()) return stored;
  py::guard([&] { stored = widget_store::stored_parameters(run.column("widgetcode")); },
            [&](const py::Failure& failure) {
              ui::warning("Não foi possível ler os parâmetros guardados do widget (" + failure.message +
                          "): salvar grava no lugar deles os valores deste formulário.");
            });
  return stored;
}

void draw_fragment_choice(Run& run) {
  std::string key = keys::parameter(run.dashboard_text(), run.mode_text(), run.id_text(), "fragment", run.count);
  // The session's value comes before the stored one, so an entry survives the reruns that each
  // interaction causes. The write has to precede the selectbox, because Streamlit refuses to set a
  // widget's key once that widget is drawn in the run.
  if (run.from_row())
    session::set(key, seed(session::has(key) ? session::get(key) : stored_value(run, "fragment")));
  run.values["fragment"] =
      ui::selectbox("Fragment", options_of({"True", "False"}),
                    {{"index", nullptr},
                     {"key", key},
                     {"accept_new_options", true},
                     {"help",
                      "True to create a def for the widget with @st.fragment decorator. Get the value with "
                      "st.session_state.[key]. Default False."}});
}

}  // namespace

void draw_parameters(Run& run) {
  if (run.kind.empty()) return;
  py::Dict catalogue = catalogue::details(py::import("streamlit"), run.kind);
  // Emptied on each run, so that after a change of kind no parameter of the former kind is left
  // among the values to be saved.
  run.values = py::Dict();
  run.stored = stored_parameters(run);
  run.count = 0;
  for (auto [name, entry] : catalogue) {
    // Counted before the key is built, so the first parameter has 1. The count is part of the key:
    // moving an entry in the catalogue changes its key, and with it the session value the input
    // finds.
    ++run.count;
    Parameter p;
    p.name = py::text(name);
    std::string type = py::text(py::call_method(entry, "get", {"type", "N/A"}));
    // Without a bar, find gives npos and substr keeps the whole text. "bool | None" gives "bool "
    // here and "bool" after trimming; the rules compare whole texts and would miss the untrimmed
    // form.
    p.first_piece = type.substr(0, type.find('|'));
    p.type = trimmed(p.first_piece);
    // The help and the label are worked out from the name and type, so those fields have to be
    // filled first.
    p.help = help_of(entry, p);
    p.label = label_of(p.name, p.type);
    p.key = keys::parameter(run.dashboard_text(), run.mode_text(), run.id_text(), p.name, run.count);
    p.start = stored_value(run, p.name);
    // Done before draw_input, which creates the widget under this key. For a row with no stored
    // value the seed is the empty text, so the session never holds None for it.
    if (run.from_row()) session::set(p.key, seed(session::has(p.key) ? session::get(p.key) : p.start));
    run.values[py::str(p.name)] = draw_input(run, input_for(run, p), p);
  }
  // Kept in the Run as well as tested below, so that later stretches of the form can tell whether
  // "fragment" in the values came from the catalogue or from the closing choice.
  run.has_fragment_parameter = catalogue.contains("fragment");
  // import_dash has a fragment parameter of its own, which the closing choice would overwrite.
  if (!run.has_fragment_parameter) draw_fragment_choice(run);
}

}  // namespace widget_form
