#include "widget_studio/widget_store.h"

#include <algorithm>
#include <array>

#include "platform/db.h"
#include "python/classes.h"
#include "python/control.h"
#include "python/values.h"

namespace widget_store {
namespace {

constexpr std::array<std::string_view, 7> kContainers{"columns", "tabs", "expander", "container",
                                                      "empty",   "form", "popover"};
constexpr std::array<std::string_view, 3> kBlocks{"def", "python", "for"};

py::Value ids_value(const std::vector<Id>& ids) {
  py::List list;
  for (Id id : ids) list.append(py::integer(id));
  return list;
}

py::Value containers_value() {
  py::List list;
  for (std::string_view kind : kContainers) list.append(py::str(kind));
  return list;
}

template <class T>
py::Value optional_value(const std::optional<T>& value) {
  return value ? py::Value(*value) : py::Value(nullptr);
}

long long number(py::Handle value) {
  if (auto n = py::as_int(value)) return *n;
  return py::is_missing(value) ? 0 : static_cast<long long>(py::nb::cast<double>(value));
}

std::vector<Id> ids_of(const py::Rows& rows) {
  std::vector<Id> ids;
  for (size_t r = 0; r < rows.size(); ++r) ids.push_back(number(rows.at(r, "id")));
  return ids;
}

std::optional<Stored> find_in(const db::Db& db, Id widget) {
  py::Rows rows = db.rows(
      "select id, dashboard_id, name, type, coalesce(sequence, 0) as sequence, coalesce(indent, 0) as indent "
      "from dashboard_widget where id = :id",
      {{"id", widget}});
  if (rows.empty()) return std::nullopt;
  return Stored{number(rows.at(0, "id")), number(rows.at(0, "dashboard_id")), rows.text_at(0, "name"),
                rows.text_at(0, "type"),  number(rows.at(0, "sequence")),     number(rows.at(0, "indent"))};
}

// Every widget of the dashboard at or after `sequence` moves on by `count`.
void make_room(const db::Db& db, Id dashboard, long long sequence, long long count = 1) {
  db.run(
      "update dashboard_widget set sequence = sequence + :count where dashboard_id = :dashid and sequence >= "
      ":sequence",
      {{"count", count}, {"dashid", dashboard}, {"sequence", sequence}});
}

// Whether a container other than `except` still bears `name` in the dashboard.
bool container_named(const db::Db& db, Id dashboard, const std::string& name, const std::vector<Id>& except) {
  return !db.rows(
                "select 1 from dashboard_widget where dashboard_id = :dashid and name = :name and "
                "type = any(:kinds) and id <> all(:except)",
                {{"dashid", dashboard},
                 {"name", name},
                 {"kinds", containers_value()},
                 {"except", ids_value(except)}})
              .empty();
}

void detach_children(const db::Db& db, Id dashboard, const std::string& container) {
  db.run(
      "update dashboard_widget set masterwidget = null, masterwidgetindex = null where dashboard_id = "
      ":dashid "
      "and masterwidget = :name",
      {{"dashid", dashboard}, {"name", container}});
}

// The body of a block widget: the widgets after it, up to the first one indented no deeper.
std::vector<Id> body_of(const db::Db& db, const Stored& block) {
  if (!is_block(block.type)) return {};
  py::Rows rows = db.rows(
      "select id, coalesce(indent, 0) as indent from dashboard_widget where dashboard_id = :dashid and "
      "sequence > :seqdef order by sequence, id",
      {{"dashid", block.dashboard}, {"seqdef", block.sequence}});
  std::vector<Id> body;
  for (size_t r = 0; r < rows.size() && number(rows.at(r, "indent")) > block.indent; ++r)
    body.push_back(number(rows.at(r, "id")));
  return body;
}

void set_sequence(const db::Db& db, Id widget, long long sequence) {
  db.run("update dashboard_widget set sequence = :sequence where id = :id",
         {{"sequence", sequence}, {"id", widget}});
}

void renumber(const db::Db& db, Id dashboard) {
  db.run(
      "update dashboard_widget set sequence = numbered.position from (select id, row_number() over (order by "
      "sequence, id) as position from dashboard_widget where dashboard_id = :dashid) numbered where "
      "dashboard_widget.id = numbered.id and dashboard_widget.sequence is distinct from numbered.position",
      {{"dashid", dashboard}});
}

db::Binds definition_binds(const Definition& d, Id user) {
  return {{{"name", d.name},
           {"type", d.type},
           {"widgetcode", d.widgetcode},
           {"sequence", d.sequence},
           {"master", optional_value(d.master)},
           {"master_index", d.master ? optional_value(d.master_index) : py::Value(nullptr)},
           {"user", user},
           {"condition", d.condition},
           {"comment", d.comment},
           {"indent", d.indent}}};
}

}  // namespace

bool is_container(std::string_view kind) {
  return std::find(kContainers.begin(), kContainers.end(), kind) != kContainers.end();
}

bool is_block(std::string_view kind) {
  return std::find(kBlocks.begin(), kBlocks.end(), kind) != kBlocks.end();
}

std::string parameters_object(std::string_view column) {
  return "qorva_json_object(" + std::string(column) + ")";
}

std::optional<Stored> find(Id widget) { return find_in(db::Db(), widget); }

py::Dict stored_parameters(py::Handle text) {
  if (py::is_missing(text) || py::text(text).find_first_not_of(" \t\r\n") == std::string::npos)
    return py::Dict();
  py::Object parsed = py::none();
  std::string problem;
  py::guard([&] { parsed = py::from_json(py::text(text)); },
            [&](const py::Failure& failure) { problem = failure.message; });
  if (problem.empty() && parsed.is_none()) return py::Dict();  // JSON's null: none either
  if (!py::is_dict(parsed))
    py::raise("ValueError", "os parâmetros guardados do widget não são um objeto JSON legível" +
                                (problem.empty() ? std::string() : " (" + problem + ")"));
  return py::as_dict(parsed);
}

std::optional<std::string> parameter_with_nul(py::Handle parameters) {
  for (auto [name, value] : py::as_dict(parameters)) {
    // JSON writes a NUL as \u0000, after an odd number of backslashes (an even number is a
    // written backslash followed by the letters).
    const std::string json = py::to_json(value);
    for (size_t at = json.find("u0000"); at != std::string::npos; at = json.find("u0000", at + 1)) {
      size_t slashes = 0;
      while (slashes < at && json[at - 1 - slashes] == '\\') ++slashes;
      if (slashes % 2 == 1) return py::text(name);
    }
  }
  return std::nullopt;
}

bool set_parameter(Id widget, std::string_view name, std::string_view value, Id user) {
  bool found = false;
  db::transaction([&](db::Db& db) {
    py::Rows rows = db.rows("select widgetcode from dashboard_widget where id = :id for update", {{"id", widget}});
    if (rows.empty()) return;
    found = true;
    py::Dict parameters = stored_parameters(rows.at(0, "widgetcode"));
    parameters[py::str(name)] = py::str(value);
    db.run(
        "update dashboard_widget set widgetcode = :widgetcode, editing = true, users_editing_id = :user, "
        "date_last_edit = current_timestamp where id = :id",
        {{"widgetcode", py::to_json(parameters, {{"indent", 4}})}, {"user", user}, {"id", widget}});
  });
  return found;
}

Id insert(Id dashboard, const Definition& definition, Id user) {
  Id id = 0;
  db::transaction([&](db::Db& db) {
    make_room(db, dashboard, definition.sequence);
    db::Binds binds = definition_binds(definition, user);
    binds.dict["dashid"] = py::integer(dashboard);
    py::Rows rows = db.rows(
        "insert into dashboard_widget (dashboard_id, name, type, widgetcode, sequence, masterwidget, "
        "masterwidgetindex, editing, users_editing_id, date_last_edit, condition, comment, indent) values "
        "(:dashid, "
        ":name, :type, :widgetcode, :sequence, :master, :master_index, true, :user, localtimestamp, "
        ":condition, "
        ":comment, :indent) returning id",
        binds);
    id = number(rows.at(0, "id"));
  });
  return id;
}

bool update(Id widget, const Definition& definition, Id user) {
  bool found = false;
  db::transaction([&](db::Db& db) {
    std::optional<Stored> stored = find_in(db, widget);
    if (!stored) return;
    found = true;
    bool clash =
        !db.rows(
               "select id from dashboard_widget where sequence = :sequence and dashboard_id = :dashid and "
               "id <> :id",
               {{"sequence", definition.sequence}, {"dashid", stored->dashboard}, {"id", widget}})
             .empty();
    if (clash) make_room(db, stored->dashboard, definition.sequence);
    if (is_container(definition.type) && stored->name != definition.name &&
        !container_named(db, stored->dashboard, stored->name, {widget}))
      db.run(
          "update dashboard_widget set masterwidget = :new_name where dashboard_id = :dashid and "
          "masterwidget = "
          ":old_name",
          {{"new_name", definition.name}, {"dashid", stored->dashboard}, {"old_name", stored->name}});
    db::Binds binds = definition_binds(definition, user);
    binds.dict["id"] = py::integer(widget);
    db.run(
        "update dashboard_widget set name = :name, type = :type, widgetcode = :widgetcode, sequence = "
        ":sequence, "
        "masterwidget = :master, masterwidgetindex = :master_index, editing = true, users_editing_id = "
        ":user, "
        "date_last_edit = localtimestamp, condition = :condition, comment = :comment, indent = :indent "
        "where id = :id",
        binds);
  });
  return found;
}

bool remove(Id widget) {
  bool found = false;
  db::transaction([&](db::Db& db) {
    std::optional<Stored> stored = find_in(db, widget);
    if (!stored) return;
    found = true;
    if (is_container(stored->type) && !container_named(db, stored->dashboard, stored->name, {widget}))
      detach_children(db, stored->dashboard, stored->name);
    db.run("delete from dashboard_widget where id = :id", {{"id", widget}});
    db.run(
        "update dashboard_widget set sequence = sequence - 1 where dashboard_id = :dashid and sequence > "
        ":sequence",
        {{"dashid", stored->dashboard}, {"sequence", stored->sequence}});
  });
  return found;
}

void remove_many(const std::vector<Id>& widgets) {
  if (widgets.empty()) return;
  db::transaction([&](db::Db& db) {
    py::Rows doomed = db.rows("select dashboard_id, name, type from dashboard_widget where id = any(:ids)",
                              {{"ids", ids_value(widgets)}});
    for (size_t r = 0; r < doomed.size(); ++r) {
      std::string type = doomed.text_at(r, "type");
      std::string name = doomed.text_at(r, "name");
      Id dashboard = number(doomed.at(r, "dashboard_id"));
      if (!is_container(type)) continue;
      bool remains =
          !db.rows(
                 "select 1 from dashboard_widget where dashboard_id = :dashid and name = :name and "
                 "id <> all(:ids)",
                 {{"dashid", dashboard}, {"name", name}, {"ids", ids_value(widgets)}})
               .empty();
      if (!remains) detach_children(db, dashboard, name);
    }
    db.run("delete from dashboard_widget where id = any(:ids)", {{"ids", ids_value(widgets)}});
  });
}

std::vector<Id> set_indent(Id widget, long long indent) {
  std::vector<Id> written;
  db::transaction([&](db::Db& db) {
    std::optional<Stored> stored = find_in(db, widget);
    if (!stored) return;
    std::vector<Id> body = body_of(db, *stored);
    db.run("update dashboard_widget set indent = :indent where id = :id",
           {{"indent", indent}, {"id", widget}});
    if (!body.empty())
      db.run("update dashboard_widget set indent = coalesce(indent, 0) + :shift where id = any(:ids)",
             {{"shift", indent - stored->indent}, {"ids", ids_value(body)}});
    written.push_back(widget);
    written.insert(written.end(), body.begin(), body.end());
  });
  return written;
}

std::optional<Moved> move(Id widget, long long target) {
  std::optional<Moved> result;
  db::transaction([&](db::Db& db) {
    std::optional<Stored> stored = find_in(db, widget);
    if (!stored) return;
    const Id dashboard = stored->dashboard;
    const long long from = stored->sequence;
    std::vector<Id> body = body_of(db, *stored);
    const long long size = static_cast<long long>(body.size());
    long long to = target;
    if (from < to) {
      // Aimed into its own body: the block goes after the widget that follows the body.
      if (to <= from + size) to = from + size + 1;
      // Room for the block and its body after the target; the widgets from the block's old
      // place up to the target move back by one, so that none shares a sequence.
      db.run(
          "update dashboard_widget set sequence = sequence + :count where dashboard_id = :dashid and "
          "sequence > :sequence",
          {{"count", size + 1}, {"dashid", dashboard}, {"sequence", to}});
      db.run(
          "update dashboard_widget set sequence = sequence - 1 where dashboard_id = :dashid and sequence > "
          ":first "
          "and sequence <= :sequence",
          {{"dashid", dashboard}, {"first", from}, {"sequence", to}});
    } else {
      make_room(db, dashboard, to, size + 1);
    }
    set_sequence(db, widget, to);
    for (long long i = 0; i < size; ++i) set_sequence(db, body[static_cast<size_t>(i)], to + 1 + i);
    renumber(db, dashboard);
    Moved moved{to, {widget}};
    moved.moved.insert(moved.moved.end(), body.begin(), body.end());
    result = std::move(moved);
  });
  return result;
}

std::vector<Id> paste(Id dashboard, Id anchor, const std::vector<Id>& sources, Id user) {
  if (sources.empty()) return {};
  std::vector<Id> created;
  db::transaction([&](db::Db& db) {
    db::Binds binds{{{"dashboard_id", dashboard},
                     {"anchor", anchor},
                     {"sources", ids_value(sources)},
                     {"count", static_cast<long long>(sources.size())},
                     {"user", user}}};
    db.run(
        "update dashboard_widget set sequence = dashboard_widget.sequence + :count from dashboard_widget b "
        "where "
        "dashboard_widget.dashboard_id = :dashboard_id and b.id = :anchor and b.dashboard_id = :dashboard_id "
        "and "
        "dashboard_widget.sequence > b.sequence",
        binds);
    created = ids_of(db.rows(
        "insert into dashboard_widget (name, type, dashboard_id, title, widgetcode, sequence, masterwidget, "
        "masterwidgetindex, indent, condition, comment, users_editing_id, date_last_edit, editing) select "
        "d.name, "
        "d.type, :dashboard_id, d.title, d.widgetcode, coalesce(b.sequence, last.sequence, 0) + row_number() "
        "over "
        "(order by d.sequence, d.id), d.masterwidget, d.masterwidgetindex, d.indent, d.condition, d.comment, "
        ":user, "
        "localtimestamp, true from dashboard_widget d left join dashboard_widget b on b.id = :anchor and "
        "b.dashboard_id = :dashboard_id left join lateral (select max(sequence) as sequence from "
        "dashboard_widget "
        "where dashboard_id = :dashboard_id) last on true where d.id = any(:sources) order by d.sequence, "
        "d.id "
        "returning id",
        binds));
  });
  return created;
}

}  // namespace widget_store
