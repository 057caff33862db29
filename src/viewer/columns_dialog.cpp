// The column set-up dialog: per user, the height of each grid and which columns it shows, in
// which order, stored where the generated grids read them back.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/session.h"
#include "platform/settings.h"
#include "platform/ui.h"
#include "python/callable.h"
#include "python/classes.h"
#include "python/values.h"
#include "viewer/dashboard.h"
#include "viewer/frames.h"
#include "viewer/viewer.h"

namespace viewer {
namespace {

constexpr long long default_height = 300;

std::vector<std::string> chosen_list(const std::string& key) { return texts(session::get(key, py::List())); }

std::vector<std::string> split_bars(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t bar; (bar = text.find('|', start)) != std::string::npos; start = bar + 1)
    parts.push_back(text.substr(start, bar - start));
  parts.push_back(text.substr(start));
  return parts;
}

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) out += (i ? "|" : "") + names[i];
  return out;
}

std::vector<std::string> among(const std::vector<std::string>& names,
                               const std::vector<std::string>& options) {
  std::vector<std::string> kept;
  for (const std::string& name : names)
    if (std::find(options.begin(), options.end(), name) != options.end()) kept.push_back(name);
  return kept;
}

// The stored height; 0 after it was cleared; a value that is no integer counts as not stored.
long long stored_height(const std::string& key) {
  py::Object value = settings::raw(key, default_height);
  if (!py::truth(value)) return 0;
  long long height = default_height;
  py::guard([&] { height = py::whole(value); }, [](const py::Failure&) {});
  return height;
}

void save_height_brw(std::string paramname, std::string control) {
  py::Object value = session::get(control, 0);
  long long height = py::as_int(value).value_or(0);
  if (height > 0)
    settings::set(paramname, height);
  else
    settings::set(paramname, nullptr);
}

void colunaselecionada(std::string mykey) {
  session::set(mykey + "_escolhidos", py::list_of(session::get(mykey, py::List())));
}

// A move in the ordering panel; the selection, a keyed control, is rewritten to the new order.
void move_column(std::string mykey, long long index, long long step, py::Object options) {
  std::vector<std::string> chosen = chosen_list(mykey + "_escolhidos");
  long long other = index + step;
  if (index < 0 || other < 0 || static_cast<size_t>(std::max(index, other)) >= chosen.size()) return;
  std::swap(chosen[static_cast<size_t>(index)], chosen[static_cast<size_t>(other)]);
  session::set(mykey + "_escolhidos", py::Value(chosen));
  session::set(mykey, py::Value(among(chosen, texts(options))));
}

struct Keys {
  std::string selection, chosen, columns, state;
};

void save(const ShownFrame& frame, const Keys& keys, py::Handle selection) {
  std::vector<std::string> selected = texts(selection);
  settings::set(keys.columns, joined(selected));
  if (!selected.empty()) {
    py::Object response = session::get(frame.scope + frame.name + "_response", py::Dict());
    py::Object state = response.is_none() ? py::none() : py::call_method(response, "get", {"columns_state"});
    if (!state.is_none() && py::truth(state)) settings::set(keys.state, py::to_json(state));
  } else {
    settings::set(keys.state, nullptr);
  }
  session::erase(keys.chosen);
  py::call(py::attribute("utils.library.common", "clear_sst_df"));
  session::set("first_load", true);
  ui::rerun();
}

void column_block(const ShownFrame& frame, const Keys& keys) {
  std::vector<std::string> options = texts(frame.columns);
  std::vector<std::string> chosen = chosen_list(keys.chosen);
  if (!session::has(keys.selection)) session::set(keys.selection, py::Value(among(chosen, options)));
  py::Object selection = ui::multiselect(
      "Selecione as colunas", frame.columns,
      {{"key", keys.selection},
       {"on_change", py::callable("viewer.colunaselecionada", &colunaselecionada, keys.selection)}});
  for (const std::string& name : texts(selection))
    if (std::find(chosen.begin(), chosen.end(), name) == chosen.end()) chosen.push_back(name);
  session::set(keys.chosen, py::Value(chosen));

  ui::in(ui::expander("↑↓ Ordenar " + frame.name, {{"expanded", false}}), [&] {
    for (size_t i = 0; i < chosen.size(); ++i) {
      py::Object row = ui::columns(py::Value{0.1, 0.1, 0.8});
      std::string index = std::to_string(i);
      long long at = static_cast<long long>(i);
      ui::in(py::item(row, 0), [&] {
        ui::button("↑", {{"key", "up_" + index + "_" + keys.selection},
                         {"disabled", i == 0},
                         {"on_click", py::callable("viewer.move_column", &move_column, keys.selection, at,
                                                   -1LL, frame.columns)}});
      });
      ui::in(py::item(row, 1), [&] {
        ui::button("↓", {{"key", "down_" + index + "_" + keys.selection},
                         {"disabled", i + 1 == chosen.size()},
                         {"on_click", py::callable("viewer.move_column", &move_column, keys.selection, at,
                                                   1LL, frame.columns)}});
      });
      ui::in(py::item(row, 2), [&] { ui::write(py::str(chosen[i])); });
    }
  });
  std::string save_key =
      "btn_columns_def_" + frame.name + "_" + frame.widget_id + "_" + std::to_string(frame.n);
  if (ui::button(":material/save:", {{"help", "Save column order"}, {"key", save_key}}))
    save(frame, keys, selection);
  ui::element("html", {"<hr>"});
}

}  // namespace

void config_dataframe_columns(py::Object myDash, py::Object columns_def) {
  py::Object user = session::get("user_data");
  std::string user_id = py::text(py::item(user, "id"));
  std::string login = py::text(py::item(user, "login"));
  bool any_block = false;
  for (const ShownFrame& frame : shown_frames(columns_def, state_id(myDash))) {
    const std::string& dashboard = frame.dashboard;
    ui::write("Data frame: " + frame.name);
    // One setting per dashboard and grid, wherever it is drawn; one control per grid drawn.
    std::string height_key = "x_brw_height_" + dashboard + "_" + frame.name + "_" + user_id;
    std::string height_control = frame.scope.empty() ? height_key : frame.scope + height_key;
    session::set(height_control, stored_height(height_key));
    ui::number_input("Height of " + frame.name,
                     {{"step", 1},
                      {"key", height_control},
                      {"on_change", py::callable("viewer.save_height_brw", &save_height_brw, height_key,
                                                 height_control)}});
    std::string selection =
        "columns_def_" + frame.name + "_" + frame.widget_id + "_" + std::to_string(frame.n);
    Keys keys{selection, selection + "_escolhidos",
              "columns_def_" + dashboard + "_" + frame.name + "_" + login,
              "columns_state_" + dashboard + "_" + frame.name + "_" + login};
    if (!session::has(keys.chosen)) {
      py::Object stored = settings::raw(keys.columns);
      session::set(keys.chosen,
                   py::Value(stored.is_none() || py::text(stored).empty() ? std::vector<std::string>()
                                                                          : split_bars(py::text(stored))));
    }
    if (!frame.fed) continue;
    column_block(frame, keys);
    any_block = true;
  }
  // The dialog cannot be dismissed: without a block there must still be a way out.
  if (!any_block && ui::button(":material/save:", {{"help", "Fechar"}, {"key", "btn_columns_def_close"}}))
    ui::rerun();
}

}  // namespace viewer
