/*
 * Fetches the widget rows of one dashboard and turns them into Widget records. select_rows works
 * in two steps: when a name is given it first settles which row ids are wanted, then one query
 * reads the full rows, restricted to those ids. It returns records and parameter documents as two
 * lists with matching indexes, and read_params later fills a record from its document.
 * literal_value stands apart and only reads a text as a Python literal.
 */
#include "codegen/records.h"

#include <cmath>

#include "python/control.h"
#include "python/values.h"

namespace codegen {
namespace {

// The one dashboard given by id or, when no dashboard has that id, by public id (both compared
// as text): an older public id of digits never brings in a second dashboard's widgets.
constexpr const char* dashboard_match =
    "wd.dashboard_id = coalesce((select n.id from dashboard n where n.id::varchar = :dashid ::varchar),"
    " (select p.id from dashboard p where p.publicid = :dashid ::varchar order by p.id limit 1))";

// One row per widget. A container named by several widgets (a paste keeps names) is the
// nearest one before the widget, or else the first of that name.
std::string rows_query(bool restricted) {
  // Say containers named "box" stand at sequences 5 and 9. A widget at 7 gets the type of the one
  // at 5; a widget at 3 has none before it and falls back to the first, again 5. Subqueries
  // limited to one row are used, as a join on the name would return a widget once per container.
  std::string sql =
      "select wd.*,"
      " coalesce((select m.type from dashboard_widget m where m.dashboard_id = wd.dashboard_id"
      " and m.name = wd.masterwidget and m.sequence < wd.sequence order by m.sequence desc, m.id desc limit "
      "1),"
      " (select m.type from dashboard_widget m where m.dashboard_id = wd.dashboard_id"
      " and m.name = wd.masterwidget order by m.sequence, m.id limit 1)) as typemaster,"
      " case when coalesce(d.publicid,'') <> '' then d.publicid else d.id::varchar end as dashboard_codigo"
      " from dashboard_widget wd join dashboard d on d.id = wd.dashboard_id where ";
  sql += dashboard_match;
  // The caller must bind idsseq exactly when this flag is true; select_rows derives both from
  // whether name is None.
  if (restricted) sql += " and wd.id = any(:idsseq)";
  // The id settles equal sequences, so the order is the same on each run.
  sql += " order by wd.sequence, wd.id";
  return sql;
}

// Integers of the row may arrive as floats (a nullable column) or be missing.
std::optional<long long> whole(py::Handle value) {
  if (value.is_none()) return std::nullopt;
  if (auto i = py::as_int(value)) return i;
  if (PyFloat_Check(value.ptr())) {
    double d = PyFloat_AS_DOUBLE(value.ptr());
    // The fraction is dropped, so 3.0 gives 3. NaN, which a null becomes in a float column, counts
    // as missing.
    if (std::isfinite(d)) return static_cast<long long>(d);
    return std::nullopt;
  }
  if (PyBool_Check(value.ptr())) return value.ptr() == Py_True ? 1 : 0;
  return py::whole(value);
}

std::string text_or_empty(py::Handle value) { return value.is_none() ? std::string() : py::text(value); }

Widget widget_of(const py::Rows& rows, size_t i) {
  // A column the result lacks reads as None, so the field gets the same default as for an SQL
  // null.
  auto at = [&](const char* column) -> py::Handle {
    int c = rows.column(column);
    return c < 0 ? py::Handle(Py_None) : rows.at(i, static_cast<size_t>(c));
  };
  Widget w;
  w.id = whole(at("id")).value_or(0);
  w.dashboard_id = whole(at("dashboard_id")).value_or(0);
  w.name = text_or_empty(at("name"));
  w.type = text_or_empty(at("type"));
  w.sequence = static_cast<int>(whole(at("sequence")).value_or(0));
  w.indent = static_cast<int>(whole(at("indent")).value_or(0));
  w.masterwidget = text_or_empty(at("masterwidget"));
  py::Handle index = at("masterwidgetindex");
  if (!index.is_none()) {
    // Going through whole makes a float 2.0 the text "2". With no number the field keeps its
    // default, which differs from an index of 0, stored as "0".
    if (auto n = whole(index)) w.masterwidgetindex = std::to_string(*n);
  }
  w.typemaster = text_or_empty(at("typemaster"));
  w.condition = text_or_empty(at("condition"));
  w.comment = text_or_empty(at("comment"));
  w.dashboard_codigo = text_or_empty(at("dashboard_codigo"));
  return w;
}

Value value_of(py::Handle v) {
  PyObject* raw = v.ptr();
  if (raw == Py_None) return Value();
  if (PyUnicode_Check(raw)) return Value::text(py::text(v));
  // Tested before numbers, because PyLong_Check also accepts True and False.
  if (PyBool_Check(raw)) return Value::other(Value::Kind::boolean, py::text(v), raw == Py_True, std::nullopt);
  if (PyLong_Check(raw) || PyFloat_Check(raw))
    return Value::other(Value::Kind::number, py::text(v), py::truth(v), std::nullopt);
  // Values parsed from JSON can only be objects or arrays by now, and both have a length.
  size_t size = static_cast<size_t>(PyObject_Length(raw));
  Value::Kind kind = PyDict_Check(raw) ? Value::Kind::object : Value::Kind::list;
  return Value::other(kind, py::text(v), size > 0, size);
}

}  // namespace

// found turns false only for a name without a match. A dashboard with no widgets returns empty
// lists with found still true.
Selection select_rows(const db::Db& db, py::Handle dashid, py::Handle name, bool with_children) {
  Selection selection;
  py::List ids;
  if (!name.is_none()) {
    py::Rows named = db.rows(
        std::string(
            "select wd.dashboard_id as id, wd.sequence, wd.indent, wd.id as wdid from dashboard_widget wd "
            "join dashboard d on d.id = wd.dashboard_id where ") +
            dashboard_match + " and (wd.name = :name or :name = '*') order by wd.sequence, wd.id limit 1",
        db::Binds({{"dashid", dashid}, {"name", name}}));
    if (named.empty()) {
      selection.found = false;
      return selection;
    }
    selection.dashboard_id = whole(named.at(0, "id")).value_or(0);
    selection.named_id = whole(named.at(0, "wdid")).value_or(0);
    selection.named_indent = static_cast<int>(whole(named.at(0, "indent")).value_or(0));
    ids.append(selection.named_id);
    if (with_children) {
      bool all = py::as_text(name).value_or("") == "*";
      // Binds the id just resolved, not dashid: the caller may have passed a public id, which this
      // plain comparison would not match.
      py::Rows following = db.rows(
          "select id, indent from dashboard_widget where dashboard_id = :dashid and sequence > :seqdef "
          "order by sequence, id",
          db::Binds({{"dashid", selection.dashboard_id}, {"seqdef", named.at(0, "sequence")}}));
      for (size_t i = 0; i < following.size(); ++i) {
        // The first row at the same or a smaller indent ends the subtree. With the named widget at
        // 4 and followers at 8, 12, 4, 8, the first two are taken, and the last 8 belongs to the
        // widget at 4. A null indent counts as 0.
        if (!all && whole(following.at(i, "indent")).value_or(0) <= selection.named_indent) break;
        ids.append(following.at(i, "id"));
      }
    }
  }
  db::Binds binds({{"dashid", dashid}});
  if (!name.is_none()) binds.dict["idsseq"] = ids;
  py::Object frame = db.frame(rows_query(!name.is_none()), binds);
  py::Rows rows(frame);
  int code = rows.column("widgetcode");
  for (size_t i = 0; i < rows.size(); ++i) {
    selection.rows.push_back(widget_of(rows, i));
    // Takes a reference of its own, since the frame goes away when this function returns. Without
    // the column each document is None, which read_params rejects.
    selection.documents.push_back(code < 0 ? py::none()
                                           : py::nb::borrow(rows.at(i, static_cast<size_t>(code))));
  }
  return selection;
}

void read_params(Widget& widget, py::Handle document) {
  // The code after each fail call uses the value just checked, so it relies on fail not returning.
  if (document.is_none() || !PyUnicode_Check(document.ptr()))
    widget.fail("TypeError", "its parameters (widgetcode) are not a JSON object text");
  py::Object parsed;
  std::string problem;
  // The parser's error is caught so that it can be reported against this widget. parsed then stays
  // invalid, which is distinct from the JSON text null: that parses to None and is turned down by
  // the dict check.
  py::guard([&] { parsed = py::from_json(py::text(document)); },
            [&](const py::Failure& failure) { problem = failure.message; });
  if (!parsed.is_valid())
    widget.fail("ValueError", "its parameters (widgetcode) are not valid JSON: " + problem);
  if (!PyDict_Check(parsed.ptr()))
    widget.fail("TypeError", "its parameters (widgetcode) are not a JSON object");
  for (auto [key, value] : py::nb::borrow<py::Dict>(parsed))
    widget.params.set(py::text(key), value_of(value));
  const Value* data = widget.params.find("data");
  if (!data) {
    widget.datasource = "None";
  } else {
    std::string text = data->str();
    // The search resumes at the same position because the rest has moved up: "styled:a,styled:b"
    // becomes "a,b". Only datasource loses the prefix; the data parameter keeps it.
    for (size_t at = text.find("styled:"); at != std::string::npos; at = text.find("styled:", at))
      text.erase(at, 7);
    widget.datasource = text;
  }
}

// "'5'" loses its quotes and becomes the integer 5. "'abc'" becomes abc, which is no literal, so
// the text without quotes is returned.
py::Object literal_value(py::Object value) {
  auto text = py::as_text(value);
  if (!text) return value;
  std::string s = *text;
  if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front())
    s = s.substr(1, s.size() - 2);
  else if (s.size() == 1 && (s == "\"" || s == "'"))
    s.clear();
  py::Object result = py::str(s);
  py::Object literal_eval = py::attribute("ast", "literal_eval");
  py::Object parsed;
  bool ok = false;
  // Only a value or syntax error of the literal parser means "no literal".
  try {
    parsed = py::call(literal_eval, {result});
    ok = true;
  } catch (py::Error& error) {
    // Other exceptions, such as a RecursionError, are passed on to the caller.
    if (!error.matches(PyExc_ValueError) && !error.matches(PyExc_SyntaxError)) throw;
  }
  return ok ? parsed : result;
}

}  // namespace codegen
