/*
 * Builds pygal charts from C++ and converts Python values into what a chart can plot. A Chart owns
 * one pygal object: options and style go in at construction, set, add and add_css change it
 * afterwards, and render gives the SVG text. The free functions do not depend on a Chart; they
 * inspect or convert single values, and return nullopt where a value does not fit.
 */
#include "platform/svg_chart.h"

#include "python/classes.h"
#include "python/values.h"

namespace svg {

Object style_class(const char* name) { return py::attribute("pygal.style", name); }

Object derive_style(Handle base, Kwargs changes) {
  // A class is called to make a fresh instance, and an instance is copied, so the attributes set
  // below do not land on the base. The copy is shallow: values inside it are still shared with the
  // base.
  Object style = PyType_Check(base.ptr()) ? py::call(base) : py::call(py::attribute("copy", "copy"), {base});
  for (const auto& [name, value] : changes) py::nb::setattr(style, name, value.object);
  return style;
}

Chart::Chart(const char* chart_class, Handle style, py::Dict options) {
  py::Dict kwargs = py::make_dict({});
  // The options go into a new dictionary, which leaves the caller's untouched. Style and js are
  // set after them and so win over entries of the same name.
  kwargs.update(options);
  kwargs["style"] = style;
  kwargs["js"] = py::List();
  chart_ = py::call(py::attribute("pygal", chart_class), py::Tuple(), kwargs);
}

void Chart::set(const char* option, Value value) { py::nb::setattr(chart_, option, value.object); }

Object Chart::get(const char* option) const { return chart_.attr(option); }

void Chart::add(Value title, Value values) { py::call_method(chart_, "add", {title, values}); }

void Chart::add_css(std::string_view rule) {
  // Until set on the chart, its options are the library's defaults in its config.
  Object current = py::nb::hasattr(chart_, "css") ? chart_.attr("css") : chart_.attr("config").attr("css");
  Object sheets = py::list_of(current);
  // pygal takes an entry with the "inline:" prefix as CSS text, where it would otherwise look for
  // a file or an address. Since the list is then set on the chart, a second call adds to the first
  // one's rules.
  py::call_method(sheets, "append", {"inline:" + std::string(rule)});
  set("css", sheets);
}

std::string Chart::render() const {
  return py::text(py::call_method(chart_, "render", {}, {{"is_unicode", true}}));
}

std::vector<std::pair<Object, Object>> entries(Handle mapping) {
  Object items = py::call_method(mapping, "items");
  std::vector<std::pair<Object, Object>> result;
  for (Handle pair : items) {
    Object entry = py::nb::borrow(pair);
    result.emplace_back(entry[0], entry[1]);
  }
  return result;
}

Object item(Handle mapping, const char* key) { return py::call_method(mapping, "__getitem__", {key}); }

Object point(Kwargs members) { return py::make_dict(members); }

Object list(std::initializer_list<Value> items) { return Value(items).object; }

namespace {
bool is_datetime(Handle value) { return py::is_instance(value, py::attribute("datetime", "datetime")); }
bool is_date(Handle value) { return py::is_instance(value, py::attribute("datetime", "date")); }
}  // namespace

std::optional<double> seconds(Handle value) {
  // Python's datetime is a subclass of date, so this test lets both through and the next one tells
  // them apart.
  if (!is_date(value)) return std::nullopt;
  Object utc = py::attribute("datetime", "timezone").attr("utc");
  Object moment;
  if (is_datetime(value)) {
    // Without a time zone, timestamp() would read the value in the server's local time, and the
    // same data would plot differently from one machine to another.
    moment = value.attr("tzinfo").is_none() ? py::call_method(value, "replace", {}, {{"tzinfo", utc}})
                                            : py::nb::borrow(value);
  } else {
    // A plain date becomes midnight UTC: 1970-01-02 gives 86400.
    moment = py::call(py::attribute("datetime", "datetime"),
                      {value.attr("year"), value.attr("month"), value.attr("day")}, {{"tzinfo", utc}});
  }
  return py::nb::cast<double>(py::call_method(moment, "timestamp"));
}

bool has_time_of_day(Handle value) {
  if (!is_datetime(value)) return false;
  for (const char* part : {"hour", "minute", "second", "microsecond"})
    if (py::truth(value.attr(part))) return true;
  return false;
}

bool is_number(Handle value) {
  // bool is a subclass of int in Python, so it has to be ruled out first. The numbers.Real test
  // also admits other real types, such as Fraction.
  return !PyBool_Check(value.ptr()) && (PyLong_Check(value.ptr()) || PyFloat_Check(value.ptr()) ||
                                        py::is_instance(value, py::attribute("numbers", "Real")));
}

double number(Handle value) {
  // Converts with Python's float(), which also accepts numeric text such as "1.5" that is_number
  // refuses.
  return py::nb::cast<double>(py::call(py::attribute("builtins", "float"), {value}));
}

std::optional<std::vector<std::string>> texts(Handle value) {
  if (!PyList_Check(value.ptr()) && !PyTuple_Check(value.ptr())) return std::nullopt;
  std::vector<std::string> result;
  for (Handle item : value) result.push_back(py::text(item));
  // An empty list gives the same answer as a value that is no list, so a caller given a vector can
  // rely on a first element.
  if (result.empty()) return std::nullopt;
  return result;
}

}  // namespace svg
