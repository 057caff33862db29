#include "sessions/viewer.h"

#include <algorithm>

#include "platform/ui.h"
#include "python/callable.h"
#include "python/values.h"
#include "sessions/runtime.h"
#include "shared/page_frame.h"

namespace session_viewer {
namespace {

// One row of the table, in the table's column order.
struct Row {
  std::string session_id;
  py::Object name;
  std::string current_dash;
  std::string state;
  py::Object last_ping;
  std::string active;
  py::Object ip_address;
  py::Object login_date;
  long long count;
  long long queued;
  py::Object login_digest;
  py::Object user_id;  // its session user's account, None without one
};

py::Object now() { return py::call_method(py::attribute("datetime", "datetime"), "now"); }

py::Object local_time_text(py::Handle seconds) {
  if (seconds.is_none()) return py::none();
  py::Object moment = py::call_method(py::attribute("datetime", "datetime"), "fromtimestamp", {seconds});
  return py::call_method(moment, "strftime", {"%d/%m/%Y %H:%M:%S"});
}

Row row_of(const live_sessions::Entry& entry) {
  Row row{entry.id,
          py::str("unkown"),
          py::text(entry.current_dash),
          entry.state,
          local_time_text(entry.last_ping),
          entry.active ? "True" : "False",
          py::str(""),
          now(),
          entry.script_runs,
          entry.queued,
          entry.login_digest,
          py::none()};
  if (!entry.user.is_none() && py::truth(py::call_method(entry.user, "__contains__", {"fullname"}))) {
    row.name = py::call_method(entry.user, "__getitem__", {"fullname"});
    row.login_date = py::call_method(entry.user, "get", {"logindate"});
    row.ip_address = py::call_method(entry.user, "get", {"ip_address"});
    row.user_id = py::call_method(entry.user, "get", {"id"});
  }
  return row;
}

// By state, then by name read as text: a session user without a full name sorts as "None".
void sort_rows(std::vector<Row>& rows) {
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    if (a.state != b.state) return a.state < b.state;
    return py::text(a.name) < py::text(b.name);
  });
}

py::Object table_of(const std::vector<Row>& rows) {
  py::List records;
  for (const Row& row : rows)
    records.append(py::make_dict({{"session_id", row.session_id},
                                  {"Name", row.name},
                                  {"current_dash", row.current_dash},
                                  {"State", row.state},
                                  {"last_ping", row.last_ping},
                                  {"active", row.active},
                                  {"ip_address", row.ip_address},
                                  {"Login Date", row.login_date},
                                  {"Count", row.count},
                                  {"Queued", row.queued}}));
  return py::call(py::attribute("pandas", "DataFrame"), {records});
}

// Ends another session, and its account's remembered logins (the viewer's own excepted), so that
// neither it nor another tab of the same login comes back on reconnect.
void ban(const Row& row, const std::optional<std::string>& own_id) {
  if (row.session_id == own_id) return;
  if (py::as_int(row.user_id))
    py::call(py::attribute("utils.library.cookie", "end_account_logins"), {row.user_id},
             {{"keep_own", true}});
  else if (!row.login_digest.is_none())
    py::call(py::attribute("utils.library.cookie", "revoke"), {row.login_digest});
  live_sessions::close(row.session_id);
}

template <class Select>
void ban_button(const char* label, const char* key, const std::vector<Row>& rows,
                const std::optional<std::string>& own_id, Select selected) {
  if (!ui::button(label, {{"key", key}})) return;
  // The account as stored now: a tab left open after a demotion or a deactivation bans no one.
  if (!page_frame::still_admitted(db::Db(), page_frame::Admits::admins_and_developers)) return;
  for (const Row& row : rows)
    if (selected(row)) ban(row, own_id);
  ui::rerun({{"scope", "app"}});
}

// "Ana — 10.0.0.7 — 3f2a…": a session of the list as the choice shows it.
std::string session_label(py::Object labels, py::Object id) {
  py::Object text = py::call_method(labels, "get", {id});
  return text.is_none() ? py::text(id) : py::text(text);
}

// One chosen session ends, whatever its state.
void ban_chosen(const std::vector<Row>& rows, const std::optional<std::string>& own_id) {
  py::List ids;
  py::Dict labels;
  for (const Row& row : rows) {
    ids.append(py::str(row.session_id));
    std::string address = row.ip_address.is_none() ? std::string() : py::text(row.ip_address);
    labels[py::str(row.session_id)] =
        py::str(py::text(row.name) + " — " + address + " — " + row.session_id.substr(0, 8));
  }
  py::Object chosen = ui::selectbox("Sessão", ids,
                                    {{"index", nullptr},
                                     {"placeholder", "Escolha uma sessão"},
                                     {"format_func", py::callable("_init_log_console.session_label",
                                                                  &session_label, labels)},
                                     {"key", "ban_chosen_session"}});
  std::optional<std::string> id = py::as_text(chosen);
  ban_button("🚫 Banir a sessão escolhida", "banone-", rows, own_id,
             [&](const Row& row) { return id && row.session_id == *id; });
}

void log_viewer() {
  py::Object view =
      ui::element("segmented_control", {"View Log", py::Value{"Sessions"}}, {{"default", "Sessions"}});
  if (view.is_none()) return;
  live_sessions::Server server = live_sessions::read();
  ui::markdown("🔗 Sessões ativas detectadas: **" + std::to_string(server.sessions) + "** " + server.state);
  std::vector<Row> rows;
  for (const live_sessions::Entry& entry : server.others) rows.push_back(row_of(entry));
  sort_rows(rows);
  if (rows.empty()) return;
  ui::element("dataframe", {table_of(rows)}, {{"hide_index", true}});
  ban_button("🚫 Banir todos inativos", "banall-", rows, server.own_id,
             [](const Row& row) { return row.active == "False"; });
  ban_button("🚫 Banir todos executando", "banallexec-", rows, server.own_id,
             [](const Row& row) { return row.state == "APP_IS_RUNNING"; });
  ban_chosen(rows, server.own_id);
}

}  // namespace

void draw_page() {
  page_frame::open_page("Log Viewer");
  py::call(ui::fragment(py::callable("_init_log_console.log_viewer", &log_viewer), {{"run_every", 5}}));
}

}  // namespace session_viewer
