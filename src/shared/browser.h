// A page's table browser: the Crud of utils.library.crud, typed. Settings collect here and
// take effect in show(), which configures and draws the component; after it, the selection,
// the rows and the free places of the button row are read here.
//
//   Browser groups("usersgroups");
//   groups.columns({{"name", "Nome"}, {"id", "id"}}).order({{"name", "asc"}}).form(model);
//   groups.on_select(py::callable("groups.selected", &draw_group_details));
//   groups.show();
//   if (auto group = groups.selected_id()) ...
#pragma once
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/db.h"
#include "python/values.h"

namespace browser {

using Id = long long;

struct Column {
  std::string expression;  // a column or an SQL expression
  std::string caption;     // names the frame's column and the grid's header
};

// One of the component's own buttons; nullopt leaves the component's setting.
struct Buttons {
  std::optional<bool> add, update, remove, view;
};

class Browser {
 public:
  explicit Browser(std::string_view table, std::optional<std::string> title = std::nullopt);
  // Reads an existing Crud (one a Python page made).
  explicit Browser(py::Object crud);

  // Columns in display order; the rows need {"id", "id"}.
  Browser& columns(std::vector<Column> columns);
  // Rows whose columns equal these values.
  Browser& where(const db::Binds& equal);
  // Rows that satisfy an SQL condition (" where ...") whose :name binds take `binds`: a typed
  // text never becomes part of the SQL.
  Browser& where(std::string_view condition, const db::Binds& binds = {});
  Browser& order(std::vector<std::pair<std::string, std::string>> columns);  // column, "asc"/"desc"
  Browser& buttons(const Buttons& buttons);
  // "single-row" (the default: selection, handler and record form), or another mode.
  Browser& selection_mode(std::string_view mode);
  Browser& height(long long pixels);
  // Called on every run with the first selected row (caption to value), {"id": 0} for none.
  Browser& on_select(py::Object callback);
  // A record model instance: turns the record form on. `write_check(mode, values, where)`, when
  // given, runs in each write's transaction first; what it raises refuses the write.
  Browser& form(py::Object model_instance, py::Object write_check = py::none());
  // Runs this browser's reads and writes on another browser's database object.
  Browser& share_connection(const Browser& other);

  void show(bool force_refresh = false);

  // After show(): the selected ids that are among the loaded rows, in the grid's order.
  std::vector<Id> selected_ids() const;
  std::optional<Id> selected_id() const;
  // The first selected row in the frame's order, caption to value (missing cells None).
  std::optional<py::Dict> selected_row() const;
  py::Object frame() const;  // the loaded rows (_df)
  py::Rows rows() const;
  // The next free place of the button row, for the page's own buttons.
  py::Object next_button_column();
  // Whether the component's own button was pressed on this run.
  bool added() const;
  bool updated() const;
  bool deleted() const;
  bool viewed() const;

  // The next show() reloads the rows (after the page changed them).
  void drop_cache() const;
  // The next show() selects this row in a fresh grid.
  void hand_over(Id id) const;

  db::Db db() const;
  std::string cache_key() const;
  py::Object python() const { return crud_; }

 private:
  py::Object crud_;
  py::Dict columns_;
  py::Object conditions_;
  py::Object binds_;
  py::Object order_;
  Buttons buttons_;
  std::string mode_ = "single-row";
  py::Object height_;
  py::Object on_select_;
  py::Object form_;
  py::Object write_check_;
  long long next_place_ = 0;
};

// Record models built at run time (pydantic create_model), one line per field.
enum class Kind { text, email, boolean, integer, decimal, date, time, datetime, choice };
struct Field {
  std::string name;
  Kind kind;
  py::Value fallback = nullptr;      // the default; None: the input starts blank
  std::string title;                 // the label; empty: the name
  std::vector<std::string> options;  // the texts of a choice
  // The value back, or ValueError (its text the form's message) to refuse it.
  py::Object (*check)(py::Object) = nullptr;
};
// The model class; `record_model(...)()` is an instance with every default.
py::Object record_model(std::string_view name, const std::vector<Field>& fields);
// An instance of the class with every default, and `values` set (e.g. a parent's id).
py::Object new_record(py::Handle model, const db::Binds& values = {});

}  // namespace browser
