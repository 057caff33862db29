// Which dashboard is edited: the address (?id=), a preselection left by another page, the
// dashboard selectbox or the pills of dashboards with unpublished edits. The address always
// names the dashboard on screen.
#include <algorithm>
#include <charconv>

#include "platform/db_tables.h"
#include "platform/session.h"
#include "platform/ui.h"
#include "python/callable.h"
#include "python/classes.h"
#include "python/values.h"
#include "widget_studio/workspace.h"

namespace workspace {
namespace {

// Also the key of the selectbox, so Streamlit writes the choice here itself. Absent and None
// differ: absent lets a preselection in, None means that nothing is to be open.
constexpr const char* kEdited = "dashboardideditor";
// No widget owns this key, so it survives runs without the selectbox. It holds the last dashboard
// opened here, or the one another page wants opened.
constexpr const char* kLastChosen = "_init_widget_studio_dashboard";
constexpr const char* kPendingEdits = "dash_editing";
// The dashboard whose widgets the form's cached list `allWid` holds.
constexpr const char* kListedFor = "_widget_studio_allwid_dashboard";

// Accepts the text only if all of it is a number: "12" gives 12, while "12a", " 12", an empty text
// and a number too large for Id give nothing.
std::optional<Id> whole_number(std::string_view text) {
  Id value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Takes null for no dashboard. editable_dashboards reads the text "None" in the address as no
// choice and shows no error for it.
void set_query_id(py::Value id) {
  py::Dict update;
  update["id"] = id.object;
  py::call_method(ui::query_params(), "update", {update});
}

// Callbacks of the selectboxes, the pills and the close button.
void set_init_dashboard() {
  // Streamlit has stored the new choice before this runs. The address must follow at once: the
  // next run starts with editable_dashboards, which copies ?id= over this key, and an old id there
  // would undo the choice.
  py::Object chosen = session::get(kEdited);
  session::set(kLastChosen, chosen);
  session::set("allWid", nullptr);
  session::set("force_refresh_widget", true);
  set_query_id(chosen);
}

// Leaves the edited key alone; the new id reaches it through the address when editable_dashboards
// runs next.
void set_init_pills_dashboard() {
  py::Object chosen = session::get("pills_editing");
  session::set(kLastChosen, chosen);
  set_query_id(chosen);
  // Cleared after the value was read, so no pill stays selected and the same one can be clicked
  // again later.
  session::set("pills_editing", nullptr);
  session::set("force_refresh_widget", true);
  session::set("allWid", nullptr);
}

// Stores None and does not remove the key. choose_dashboard takes a preselection only when the key
// is absent, so the dashboard just closed is not opened again from the last choice.
void on_change_closeandselect() {
  set_query_id(nullptr);
  session::set(kEdited, nullptr);
  session::set("force_refresh_widget", true);
}

// Falls back to the id's own text. The selectbox accepts typed entries, which have no label in the
// dict, and a null id gives an empty text.
py::Object label_of(py::Object labels, py::Object id) {
  py::Object label = py::call_method(labels, "get", {id});
  return label.is_none() ? py::str(py::text_or_empty(id)) : label;
}

// "G - N (#12 P)": group, name, id and public id.
py::Dict dashboard_labels(const py::Rows& dashes) {
  py::Dict labels;
  for (size_t r = 0; r < dashes.size(); ++r) {
    // Id 12 without a public id gives "12 ", which the trim below turns into "12", so the label
    // ends in "(#12)".
    std::string code = py::text_or_empty(dashes.at(r, "id")) + " " + dashes.text_at(r, "publicid");
    size_t first = code.find_first_not_of(" \t\r\n"), last = code.find_last_not_of(" \t\r\n");
    code = first == std::string::npos ? std::string() : code.substr(first, last - first + 1);
    labels[dashes.at(r, "id")] =
        py::str(dashes.text_at(r, "Group") + " - " + dashes.text_at(r, "Name") + " (#" + code + ")");
  }
  return labels;
}

// A row whose id is no integer is skipped, so it is neither offered nor accepted from the address.
std::vector<Id> ids_of(const py::Rows& dashes) {
  std::vector<Id> ids;
  for (size_t r = 0; r < dashes.size(); ++r)
    if (auto id = py::as_int(dashes.at(r, "id"))) ids.push_back(*id);
  return ids;
}

bool listed(const std::vector<Id>& ids, Id id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

void not_available() { ui::error("Este dashboard não está disponível para edição"); }

// The pills of the dashboards in which the session user has unpublished widget changes; read
// again only after a publish.
void draw_pending_edits(const Page& page) {
  // None means not read yet. A result without rows is still a frame, so a user with no pending
  // edits does not cause the query on each run.
  if (session::get(kPendingEdits).is_none())
    session::set(
        kPendingEdits,
        page.widgets.db().frame(
            "select distinct d.groupname||'-'||d.name as label, d.id from dashboard_widget w join dashboard "
            "d on d.id = w.dashboard_id where w.users_editing_id = :user  and w.editing = True  and d.name "
            "not like '#%' order by label",
            {{"user", page.user.id}}));
  py::Object pending = session::get(kPendingEdits);
  py::Rows rows(pending);
  if (rows.empty()) return;
  py::Object labels = py::call(py::attribute("utils.library.common", "make_label_map"), {pending});
  py::List options;
  for (size_t r = 0; r < rows.size(); ++r) options.append(rows.at(r, "id"));
  ui::in(ui::sidebar(), [&] {
    // The options are ids and labels supplies their text through label_of. The callback does the
    // work, so the value returned here is not used.
    ui::element("pills", {"**You're editing too...**", options},
                {{"key", "pills_editing"},
                 {"selection_mode", "single"},
                 {"default", nullptr},
                 {"on_change",
                  py::callable("_init_widget_studio.set_init_pills_dashboard", &set_init_pills_dashboard)},
                 {"format_func", py::callable("_init_widget_studio.format_pills", &label_of, labels)}});
  });
}

}  // namespace

// Returns the frame that choose_dashboard takes, and settles the edited key from the address. It
// has to run first: once the selectbox with that key is drawn, Streamlit refuses to set it.
py::Object editable_dashboards(Page& page) {
  // Keys are SQL expressions and values the captions by which dashboard_labels and ids_of read the
  // rows.
  py::Dict columns;
  columns["groupname"] = py::str("Group");
  columns["name"] = py::str("Name");
  columns["id"] = py::str("id");
  columns["coalesce(publicid,'')"] = py::str("publicid");
  py::Dict order;
  order["groupname"] = py::str("asc");
  order["name"] = py::str("asc");
  // A dashboard whose name starts with "#" is hidden; one without a name is offered.
  py::Object dashes = db::select(page.widgets.db(), "dashboard", columns,
                                 py::str(" where coalesce(name,'') not like '#%'"), order);
  py::Rows rows(dashes);
  if (rows.empty()) {
    ui::error("Não tem dashboards de sua propriedade para edição");
    ui::stop();
  }

  py::Object params = ui::query_params();
  // An address without an id leaves the session's choice as it is.
  if (py::truth(py::call_method(params, "__contains__", {"id"}))) {
    std::string asked = py::text(py::call_method(params, "get", {"id", "0"}));
    std::optional<Id> id;
    // "None" clears the choice silently. "abc", or 99 when no listed dashboard has that id, shows
    // the error and clears it as well, so a hidden dashboard cannot be opened by its number.
    if (asked != "None") {
      id = whole_number(asked);
      if (!id || !listed(ids_of(rows), *id)) {
        not_available();
        id.reset();
      }
    }
    session::set(kEdited, id ? py::Value(*id) : py::Value(nullptr));
  }
  return dashes;
}

void choose_dashboard(Page& page, py::Handle dashes) {
  py::Rows rows(dashes);
  std::vector<Id> ids = ids_of(rows);

  // Another page's preselection, when the session has not chosen yet (None is a choice: the
  // close button's).
  if (!session::has(kEdited) && session::has(kLastChosen)) {
    py::Object preselected = session::get(kLastChosen);
    if (!preselected.is_none()) {
      // Read through its text, so a preselection stored as the number 12 or as "12" works alike.
      std::optional<Id> id = whole_number(py::text(preselected));
      if (id && listed(ids, *id)) {
        session::set(kEdited, *id);
      } else {
        not_available();
        // The key now exists, so the next run skips this block and the error is not shown again.
        session::set(kEdited, nullptr);
      }
    }
  }

  py::List options;
  for (Id id : ids) options.append(py::integer(id));
  py::Object labels = dashboard_labels(rows);
  py::Object format = py::callable("_init_widget_studio.format_dashboard", &label_of, labels);
  py::Object on_change = py::callable("_init_widget_studio.set_init_dashboard", &set_init_dashboard);
  py::Object candidate;
  // One key in two places: the selectbox fills the page while nothing is chosen and moves to the
  // sidebar afterwards. Only one branch runs, as Streamlit allows a key once per run.
  if (session::get(kEdited).is_none()) {
    ui::header(":material/draw: Choose what you want to edit..");
    candidate = ui::selectbox(":material/find_in_page: **Select another to edit**", options,
                              {{"key", kEdited},
                               {"index", nullptr},
                               {"format_func", format},
                               {"label_visibility", "collapsed"},
                               {"placeholder", "Select a Dash to edit"},
                               {"accept_new_options", true},
                               {"on_change", on_change}});
  } else {
    candidate =
        ui::element_in(ui::sidebar(), "selectbox", {":material/draw: **Select another to edit**", options},
                       {{"key", kEdited},
                        {"index", nullptr},
                        {"format_func", format},
                        {"placeholder", "Select a Dash to edit"},
                        {"accept_new_options", true},
                        {"on_change", on_change}});
  }
  draw_pending_edits(page);

  std::optional<Id> chosen = py::as_int(candidate);
  if (chosen) session::set(kLastChosen, *chosen);
  // Written on every run, not just on a change, so that a choice from the session or a
  // preselection also reaches the address.
  set_query_id(chosen ? py::Value(*chosen) : py::Value(nullptr));
  std::optional<py::Rows> row;
  if (chosen && *chosen != 0)
    row.emplace(page.widgets.db().rows("select * from dashboard where id = :id", {{"id", *chosen}}));
  if (!row || row->empty()) {
    // No choice yet, or a dashboard that went away since the list was read.
    if (chosen && *chosen != 0) {
      not_available();
      set_query_id(nullptr);
    }
    // Raised before the stop, because nothing after ui::stop() runs. The code below can therefore
    // count on a loaded row and a chosen id.
    session::set("force_refresh_widget", true);
    ui::stop();
  }
  page.dashboard = py::call(py::attribute("streamlit.util", "AttributeDictionary"), {row->record(0)});
  page.dashboard_id = *chosen;
  // The form's list of the dashboard's widgets is read again for another dashboard.
  if (py::as_int(session::get(kListedFor)) != chosen) {
    session::set("allWid", nullptr);
    session::set(kListedFor, *chosen);
  }

  ui::in(py::item(page.title_row, 0), [&] {
    ui::header(":material/draw: Editing " + py::text_or_empty(py::get(page.dashboard, "groupname", nullptr)) +
               " - " + py::text_or_empty(py::get(page.dashboard, "name", nullptr)));
  });
  // The third column of the title row; the chat button uses the second. The callback clears the
  // address before the next run reads it.
  ui::element_in(py::item(page.title_row, 2), "button", {":material/close:"},
                 {{"key", "selecionar_dashboard"},
                  {"type", "primary"},
                  {"help", "Close and select another dashboard to edit"},
                  {"width", "stretch"},
                  {"on_click",
                   py::callable("_init_widget_studio.on_change_closeandselect", &on_change_closeandselect)}});
}

}  // namespace workspace
