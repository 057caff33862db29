// The SVG chart library (pygal): charts, their styles and the values they are fed.
#pragma once
#include <optional>
#include <vector>

#include "python/object.h"

namespace svg {
using py::Handle;
using py::Kwargs;
using py::Object;
using py::Value;

// pygal.style.<name>, the class itself (pygal takes classes and instances alike).
Object style_class(const char* name);
// A new style object: an instance of a style class, or a copy of a style instance, with
// `changes` set on it. The base is left as it was.
Object derive_style(Handle base, Kwargs changes);

// One chart of the library. Every chart is made with `js=[]`: the library otherwise links its
// tooltip script from another site, and the page must draw without reaching one.
class Chart {
 public:
  Chart(const char* chart_class, Handle style, py::Dict options);
  void set(const char* option, Value value);
  Object get(const char* option) const;
  void add(Value title, Value values);
  // A style sheet rule of the chart's own, after the library's.
  void add_css(std::string_view rule);
  // The SVG document, as text.
  std::string render() const;

 private:
  Object chart_;
};

// The entries of a mapping in its own order: a dict directly, anything else through items().
std::vector<std::pair<Object, Object>> entries(Handle mapping);
// mapping[key]; a missing key raises the mapping's own KeyError.
Object item(Handle mapping, const char* key);
// A dictionary {key: value, ...} and a list of values, as chart points want them.
Object point(Kwargs members);
Object list(std::initializer_list<Value> items);

// Values on a time axis: dates and datetimes (naive ones read as UTC) as seconds since 1970.
std::optional<double> seconds(Handle value);
bool has_time_of_day(Handle value);  // a datetime not at midnight
bool is_number(Handle value);        // int or float, not bool
double number(Handle value);
// The texts of a non-empty list or tuple; nothing for anything else.
std::optional<std::vector<std::string>> texts(Handle value);

}  // namespace svg
