// The start of every run of the widget form: the row, the heading, the properties panel and
// the base fields.
#include <algorithm>
#include <cctype>
#include <utility>

#include "platform/db.h"
#include "platform/frame.h"
#include "platform/session.h"
#include "platform/settings.h"
#include "platform/ui.h"
#include "python/callable.h"
#include "python/classes.h"
#include "python/control.h"
#include "python/values.h"
#include "shared/html_escape.h"
#include "shared/page_frame.h"
#include "widget_studio/form_catalogue.h"
#include "widget_studio/form_keys.h"
#include "widget_studio/form_run.h"
#include "widget_studio/widget_store.h"
#include "widget_studio/workspace_icons.h"

namespace widget_form {
namespace {

// The start of a proposed name, by kind; other kinds use their own name.
constexpr std::pair<std::string_view, std::string_view> kAbbreviations[] = {
    {"number_input", "nb"}, {"text_input", "txt"},   {"date_input", "dt"}, {"AgGrid", "brw_df"},
    {"sql", "df"},          {"selectbox", "select"}, {"button", "btn"},    {"toggle", "tog"},
    {"python", "code"},     {"columns", "col"},      {"container", "ct"},  {"def", "proc"}};

// Pairs each mode with the text used in the session keys and in the fragment's arguments. Both
// directions of the conversion read this table, and forget_position walks it to reach the keys of
// every mode.
constexpr std::pair<Mode, const char*> kModes[] = {{Mode::creation, "CREATION"},
                                                   {Mode::update, "UPDATE"},
                                                   {Mode::update_only, "UPDATEONLY"},
                                                   {Mode::remove, "DELETE"},
                                                   {Mode::view, "VIEW"}};

// Gives "btn" for "button"; a kind outside the table, such as "slider", comes back unchanged.
std::string abbreviation(std::string_view kind) {
  for (const auto& [name, short_name] : kAbbreviations)
    if (name == kind) return std::string(short_name);
  return std::string(kind);
}

// Lets the form treat a missing Python value and an empty string alike, so later code needs only
// an empty() test.
std::string text_or_empty(py::Handle value) {
  return py::is_missing(value) ? std::string() : py::text(value);
}

// The stored row of the form's widget, from the session's cache; reread when the cache holds
// another widget's row.
std::optional<py::Dict> load_row(Run& run) {
  py::Object cached = session::get("widget", nullptr);
  // The cached frame counts only if it has rows and its first id equals the form's. An empty frame
  // therefore leads to a new query on the next run.
  bool fresh = !cached.is_none() && frame::length(cached) > 0 && whole(frame::first(cached, "id")) == run.id;
  if (!fresh) {
    // An absent id is bound as null, and since an SQL comparison with null is not true, the query
    // then finds no row.
    cached = run.widgets.db().frame("select * from dashboard_widget where id = :id",
                                    {{"id", run.id ? py::Value(*run.id) : py::Value(nullptr)}});
    session::set("widget", cached);
  }
  py::Rows rows(cached);
  if (rows.empty()) return std::nullopt;
  return rows.record(0);
}

// The containers of the dashboard by name, then "sidebar" and no container. A stored
// container that is not among them (typed in, commented out, of another kind) is offered too.
py::List container_choices(const py::Object& widgets, const std::string& stored) {
  py::List choices;
  py::Rows rows(widgets);
  // Starts as true when no container is stored, so that an empty name is not added to the choices
  // below.
  bool found = stored.empty();
  for (size_t r = 0; r < rows.size(); ++r) {
    if (!widget_store::is_container(rows.text_at(r, "type"))) continue;
    std::string name = rows.text_at(r, "name");
    found |= name == stored;
    choices.append(py::str(name));
  }
  choices.append(py::str("sidebar"));
  found |= stored == "sidebar";
  if (!found) choices.append(py::str(stored));
  choices.append(py::none());
  return choices;
}

// Picks one column out of the list that ui::columns returns, counting from 0.
py::Object in_column(py::Handle columns, long long index) { return py::item(columns, index); }

void draw_heading(Run& run) {
  if (run.mode == Mode::creation) {
    ui::html_markdown(icons::for_kind("others") + " <font size=4><b>Inserting object</b></font>");
    return;
  }
  std::string kind = text_or_empty(run.column("type"));
  // The name and the kind are stored text joined into markup, so both are escaped to show as
  // typed.
  ui::html_markdown(icons::for_kind(kind) + " <font size=5><b>" +
                    html::escape(text_or_empty(run.column("name"))) + " ( type: " + html::escape(kind) +
                    " )</b></font>");
  ui::element("html", {"<hr>"});
}

}  // namespace

// Tries the direct integer reading first, then the wider conversion under a guard. A value that is
// missing or cannot be converted gives no number instead of an exception, and the callers choose
// their own default with value_or.
std::optional<long long> whole(py::Handle value) {
  if (py::is_missing(value)) return std::nullopt;
  if (auto n = py::as_int(value)) return n;
  std::optional<long long> result;
  py::guard([&] { result = py::whole(value); }, [&](const py::Failure&) { result = std::nullopt; });
  return result;
}

// Queries once and then serves the frame from the session until "allWid" is None again; the
// dashboard argument matters only for the query. Names starting with "#" are left out, as are null
// names, because "not like" is not true for null.
py::Object dashboard_widgets(const browser::Browser& widgets, std::optional<Id> dashboard) {
  py::Object cached = session::get("allWid", nullptr);
  if (cached.is_none()) {
    cached = widgets.db().frame(
        "select * from dashboard_widget  where dashboard_id = :dashid   and name not like '#%'  order by "
        "name",
        {{"dashid", dashboard ? py::Value(*dashboard) : py::Value(nullptr)}});
    session::set("allWid", cached);
  }
  return cached;
}

const char* mode_name(Mode mode) {
  for (const auto& [each, name] : kModes)
    if (each == mode) return name;
  return "CREATION";
}

// Gives None when no row is loaded, so callers can ask for a column without checking the row
// first.
py::Object Run::column(const char* name) const {
  if (!row) return py::none();
  return py::call_method(*row, "get", {name});
}

long long user_id() {
  std::optional<session::User> user = session::user();
  return user ? user->id : 0;
}

// Suffix for the names of per-user settings; without a user it is the text "None", whereas user_id
// gives 0.
std::string user_key() {
  std::optional<session::User> user = session::user();
  return user ? std::to_string(user->id) : "None";
}

long long grid_height() { return page_frame::grid_height_of(session::get("height_of_grid")); }

// Turns zero and negative heights into no height at all.
std::optional<long long> positive(long long height) {
  if (height > 0) return height;
  return std::nullopt;
}

// Fills the Run in the order the later steps need: the row first, then the area, then the values
// of the inputs. It returns false when the stored row is gone, and the caller then draws neither
// parameters nor the action.
bool draw_base_fields(Run& run) {
  const std::string mode = run.mode_text();
  const std::string id = run.id_text();
  if (run.from_row()) {
    run.row = load_row(run);
    if (!run.row) {
      ui::warning("O widget não existe mais: escolha outro na lista.");
      return false;
    }
  } else if (run.typecontrol) {
    // Must come before the name field, which reads this key as its default value. A "button" at
    // sequence 7 is proposed as "btn_7".
    session::set(keys::proposed_name(mode, *run.typecontrol),
                 abbreviation(*run.typecontrol) + "_" + std::to_string(run.sequencia));
  }

  run.area = ui::container({{"height", page_frame::grid_height(user_id()) + 7}});
  ui::in(run.area, [&] {
    draw_heading(run);
    py::Object panel = ui::expander("**Qorva Properties**", {{"expanded", run.mode == Mode::creation}});
    ui::element("html", {"<hr>"});

    const std::string kind_text = run.typecontrol ? *run.typecontrol : "None";
    // A stored row without a readable sequence counts as 1; without a row, the sequence the form
    // was opened with is used.
    const long long row_sequence = run.row ? whole(run.column("sequence")).value_or(1) : run.sequencia;
    ui::in(panel, [&] {
      py::Object name_row = ui::columns(py::Value{0.8, 0.2});
      ui::in(in_column(name_row, 0), [&] {
        py::Object value = run.from_row() ? py::Object(py::str(text_or_empty(run.column("name"))))
                                          : session::get(keys::proposed_name(mode, kind_text), nullptr);
        run.name = text_or_empty(
            ui::text_input("Name", {{"value", value}, {"key", keys::name(mode, id, kind_text)}}));
      });
      ui::in(in_column(name_row, 1), [&] {
        long long start = run.mode != Mode::creation ? row_sequence : run.sequencia;
        // The start is raised to at least 1 because Streamlit rejects a value below min_value: a
        // stored 0 is shown as 1. An emptied field also reads as 1.
        run.sequence = whole(ui::number_input("Sequence", {{"value", std::max(1LL, start)},
                                                           {"min_value", 1},
                                                           {"step", 1},
                                                           {"key", keys::sequence(mode, id)}}))
                           .value_or(1);
      });

      py::Object kind_row = ui::columns(py::Value{0.8, 0.2});
      ui::in(in_column(kind_row, 0), [&] {
        std::string key;
        if (!run.from_row()) {
          key = keys::new_kind(mode);
          // Written on each run, so the field follows the kind the form was opened with. It has to
          // precede the selectbox, since Streamlit refuses changes to a widget's session key once
          // that widget is drawn.
          if (run.typecontrol) session::set(key, *run.typecontrol);
        } else {
          key = keys::stored_kind(id);
          // Seeds the stored kind only when the key is absent; setting it on every run would undo
          // the user's choice at the next rerun.
          if (!session::has(key)) session::set(key, run.column("type"));
        }
        run.kind =
            text_or_empty(ui::selectbox("Type", catalogue::offered_kinds(),
                                        {{"index", nullptr}, {"accept_new_options", true}, {"key", key}}));
      });
      ui::in(in_column(kind_row, 1), [&] {
        long long start = run.from_row() ? whole(run.column("indent")).value_or(0) : run.indent;
        // The same clamping as for the sequence, but with 0 as the lowest value and steps of 4.
        run.widget_indent = whole(ui::number_input("Ident", {{"value", std::max(0LL, start)},
                                                             {"min_value", 0},
                                                             {"step", 4},
                                                             {"key", keys::indent(mode, id)}}))
                                .value_or(0);
      });

      run.all_widgets = dashboard_widgets(run.widgets, run.dashboard);
      const std::string stored_master = run.from_row() ? text_or_empty(run.column("masterwidget")) : "";
      py::List choices = container_choices(run.all_widgets, stored_master);
      py::Object position = py::none();
      // Python's index raises an error for a value not in the list; container_choices has added
      // the stored name, so it is found here. With no stored container the position stays None and
      // nothing is selected.
      if (!stored_master.empty()) position = py::call_method(choices, "index", {stored_master});
      py::Object master_row = ui::columns(py::Value{0.8, 0.2});
      ui::in(in_column(master_row, 0), [&] {
        run.master = text_or_empty(ui::selectbox("Container", choices,
                                                 {{"index", position},
                                                  {"placeholder", "Choose a option"},
                                                  {"accept_new_options", true},
                                                  {"key", keys::container(mode, id)}}));
      });
      // The index is asked for only once a container is chosen; otherwise master_index keeps the
      // value the new Run gave it.
      if (!run.master.empty())
        ui::in(in_column(master_row, 1), [&] {
          long long start = run.from_row() ? whole(run.column("masterwidgetindex")).value_or(0) : 0;
          // There is no value_or here, so an emptied field stays without an index instead of
          // turning into 0.
          run.master_index = whole(ui::number_input("Index", {{"value", std::max(0LL, start)},
                                                              {"min_value", 0},
                                                              {"step", 1},
                                                              {"key", keys::container_index(mode, id)}}));
        });

      const std::string condition = run.from_row() ? text_or_empty(run.column("condition")) : "";
      const std::string comment = run.from_row() ? text_or_empty(run.column("comment")) : "";
      // Part of the keys of the two inputs below. When the stored sequence goes from 3 to 4 the
      // keys change, and both inputs start again from the stored text.
      const std::string place = run.row ? std::to_string(row_sequence) : std::to_string(run.sequencia);
      run.condition = text_or_empty(
          ui::text_input("Condition", {{"value", condition}, {"key", keys::condition(mode, place, id)}}));
      run.comment = text_or_empty(
          ui::text_area("Comment", {{"value", comment}, {"key", keys::comment(mode, place, id)}}));
    });
  });
  return true;
}

namespace {

// One run of the fragment, with the arguments as the page passed them: mode, id, dashboardid,
// sequencia, indent, typecontrol (a tuple, since callables take no None of their own).
void form_fragment(py::Object crud, py::Object arguments) {
  auto argument = [&](long long i) { return py::item(arguments, i); };
  // A new Run is built each time, so what must outlast a rerun lives in the session, not in this
  // object.
  Run run(std::move(crud));
  std::string mode_text = text_or_empty(argument(0));
  // Finds the mode by its exact text; an unknown one shows an error and ends the run before
  // anything else is drawn.
  auto known = std::find_if(std::begin(kModes), std::end(kModes),
                            [&](const auto& entry) { return mode_text == entry.second; });
  if (known == std::end(kModes)) {
    ui::error("Modo de abertura desconhecido: " + mode_text);
    return;
  }
  run.mode = known->first;
  run.id = whole(argument(1));
  run.dashboard = whole(argument(2));
  // Unreadable positions fall back to sequence 1 and indent 0, while the two ids above simply stay
  // absent.
  run.sequencia = whole(argument(3)).value_or(1);
  run.indent = whole(argument(4)).value_or(0);
  std::string kind = text_or_empty(argument(5));
  // An empty kind leaves typecontrol unset, which draw_base_fields takes as no kind picked.
  if (!kind.empty()) run.typecontrol = kind;
  if (!draw_base_fields(run)) return;
  // The parameters go into the same area as the base fields and need the kind read there. The
  // action comes last and is drawn outside that area.
  ui::in(run.area, [&] { draw_parameters(run); });
  draw_action(run);
}

void open_fragment(py::Handle crud, py::Object mode, py::Object id, py::Object dashboard,
                   py::Object sequencia, py::Object indent, py::Object typecontrol) {
  // Packed into one tuple in the order form_fragment reads by position, so a change to the order
  // must be made in both places.
  py::Object arguments = py::tuple({mode, id, dashboard, sequencia, indent, typecontrol});
  py::Object body =
      py::callable("_widget_studio.showForm", &form_fragment, py::Value(crud).object, arguments);
  // Wraps the body as a fragment and calls it at once for the first drawing. Streamlit can then
  // rerun the fragment on its own, with these same arguments.
  py::call(ui::fragment(body));
}

}  // namespace

// Entry for C++ callers: turns the Opening into Python values, with None for an absent widget or
// kind. The mode travels as text and is looked up again in form_fragment.
void show_form(py::Handle browser, const Opening& opening) {
  auto optional_id = [](const std::optional<Id>& id) { return id ? py::Value(*id).object : py::none(); };
  open_fragment(browser, py::str(mode_name(opening.mode)), optional_id(opening.widget),
                py::integer(opening.dashboard), py::integer(opening.sequence), py::integer(opening.indent),
                opening.kind ? py::str(*opening.kind) : py::none());
}

// A keyed input keeps its session value over the one passed to it, so these keys must go for the
// sequence and indent fields to show newly stored numbers. Each widget loses two keys in each of
// the five modes, ten in all; its other inputs keep what was typed.
void forget_position(const std::vector<Id>& widgets) {
  for (Id widget : widgets)
    for (const auto& [mode, name] : kModes) {
      session::erase(keys::sequence(name, std::to_string(widget)));
      session::erase(keys::indent(name, std::to_string(widget)));
    }
}

// Takes the arguments as Python objects and passes them on unconverted, so the checks and defaults
// in form_fragment are what handle an unknown mode or an unreadable number.
void show_form_entry(py::Object crud, py::Object mode, py::Object id, py::Object dashboard,
                     py::Object sequencia, py::Object indent, py::Object typecontrol) {
  open_fragment(crud, mode, id, dashboard, sequencia, indent, typecontrol);
}

}  // namespace widget_form
