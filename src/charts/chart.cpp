#include "charts/chart.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "python/callable.h"
#include "python/control.h"
#include "python/values.h"

namespace charts {

enum class Series { as_given, task, gauge, clock };
enum class Look { plain, light_colorized, half_gauge };

struct Kind {
  std::string_view name;
  const char* chart_class;
  Series series = Series::as_given;
  Look look = Look::plain;
  double inner_radius = 0;  // 0: the library's own
  bool no_stroke = false;
  bool half_pie = false;
};

// A Gantt chart has no class of its own in the library: each task is drawn as one thick
// horizontal line of an XY chart, from its start to its end.
constexpr Kind kinds[] = {
    {"line", "Line"},
    {"bar", "Bar"},
    {"horizontal_bar", "HorizontalBar"},
    {"pie", "Pie"},
    {"donut", "Pie", Series::as_given, Look::plain, 0.5},
    {"scatter", "XY", Series::as_given, Look::plain, 0, true},
    {"bubble", "XY", Series::as_given, Look::plain, 0, true},
    {"gantt", "XY", Series::task},
    {"gauge", "SolidGauge", Series::gauge, Look::light_colorized, 0.7},
    {"gauge_half", "SolidGauge", Series::gauge, Look::half_gauge, 0.7, false, true},
    {"clock", "Radar", Series::clock, Look::light_colorized},
};

constexpr double gauge_maximum = 100;

namespace {

const Kind& find_kind(py::Handle kind) {
  if (auto name = py::as_text(kind))
    for (const Kind& k : kinds)
      if (k.name == *name) return k;
  py::raise("ValueError", "Tipo de gráfico \"" + py::text(kind) + "\" não suportado.");
}

py::Object default_style(Look look) {
  switch (look) {
    case Look::light_colorized:
      return svg::style_class("LightColorizedStyle");
    case Look::half_gauge:
      return svg::derive_style(svg::style_class("Style"),
                               {{"colors", std::vector<std::string>{"#E8537A", "#47D7A1", "#FFD700"}}});
    case Look::plain:
      break;
  }
  return svg::style_class("Style");
}

py::Dict options(const Kind& kind) {
  py::Dict options = py::make_dict({});
  if (kind.inner_radius) options["inner_radius"] = kind.inner_radius;
  if (kind.no_stroke) options["stroke"] = false;
  if (kind.half_pie) options["half_pie"] = true;
  if (kind.series == Series::task) {
    options["show_dots"] = false;
    options["show_y_guides"] = false;
  }
  return options;
}

// Axis and tooltip text of a time on a Gantt chart: dd/mm/yyyy, with hh:mm when times matter.
std::string time_label(bool with_time, double value) {
  using namespace std::chrono;
  sys_seconds moment{seconds{static_cast<long long>(std::floor(value))}};
  sys_days day = floor<days>(moment);
  year_month_day date{day};
  hh_mm_ss clock{moment - day};
  char text[40];
  int length = std::snprintf(text, sizeof text, "%02u/%02u/%d", static_cast<unsigned>(date.day()),
                             static_cast<unsigned>(date.month()), static_cast<int>(date.year()));
  if (with_time)
    std::snprintf(text + length, sizeof text - length, " %02d:%02d", static_cast<int>(clock.hours().count()),
                  static_cast<int>(clock.minutes().count()));
  return text;
}

// Round positions for the time axis, at most about eight of them.
std::vector<double> time_ticks(double first, double last) {
  constexpr double hour = 3600, day = 24 * hour;
  constexpr double steps[] = {hour,      2 * hour,  3 * hour,  6 * hour,   12 * hour,  day,
                              2 * day,   7 * day,   14 * day,  30 * day,   61 * day,   91 * day,
                              182 * day, 365 * day, 730 * day, 1826 * day, 3652 * day, 36525 * day};
  double step = steps[std::size(steps) - 1];
  for (double s : steps)
    if ((last - first) / s <= 8) {
      step = s;
      break;
    }
  std::vector<double> ticks;
  for (double t = std::floor(first / step) * step; t <= std::ceil(last / step) * step; t += step)
    ticks.push_back(t);
  return ticks;
}

}  // namespace

Chart::Chart(py::Handle kind, py::Handle custom_style)
    : kind_(find_kind(kind)),
      style_(custom_style.is_valid() && py::truth(custom_style) ? py::Value(custom_style).object
                                                                : default_style(kind_.look)),
      chart_(kind_.chart_class, style_, options(kind_)) {}

void Chart::set_title(py::Handle title) { chart_.set("title", title); }

void Chart::set_legend(py::Handle legend) { chart_.set("legend_at_bottom", legend); }

// pygal reads colours from the style alone: a list of them becomes a new style's colours.
void Chart::set_colors(py::Handle colors) {
  chart_.set("colors", colors);
  if (auto list = svg::texts(colors)) restyle({{"colors", *list}});
}

void Chart::restyle(py::Kwargs changes) {
  style_ = svg::derive_style(style_, changes);
  chart_.set("style", style_);
}

void Chart::add_data(py::Handle data) {
  if (kind_.series == Series::task) return add_tasks(data);
  for (const auto& [name, value] : svg::entries(data)) {
    switch (kind_.series) {
      case Series::as_given:
        chart_.add(name, value);
        break;
      case Series::gauge:
        chart_.add(name, svg::list({svg::point({{"value", value}, {"max_value", gauge_maximum}})}));
        break;
      case Series::clock:
        chart_.add(name, svg::list({svg::point({{"value", value}})}));
        break;
      case Series::task:
        break;
    }
  }
}

// Each task {"start": ..., "end": ...} becomes one bar, the first task at the top. Start and end
// are numbers, or dates and datetimes, the same for every task. A task whose start or end is
// missing (None, NaN, NaT, as a query's rows give them) has no bar: it is counted as left out.
void Chart::add_tasks(py::Handle data) {
  struct Task {
    py::Object name, start, end;
  };
  std::vector<Task> tasks;
  for (const auto& [name, task] : svg::entries(data)) {
    Task read{name, svg::item(task, "start"), svg::item(task, "end")};
    if (py::is_missing(read.start) || py::is_missing(read.end))
      ++left_out_;
    else
      tasks.push_back(std::move(read));
  }

  bool times = false, numbers = false, with_time = false;
  for (const Task& task : tasks)
    for (const py::Object& end : {task.start, task.end}) {
      bool is_time = svg::seconds(end).has_value();
      times |= is_time;
      numbers |= !is_time && svg::is_number(end);
      with_time |= svg::has_time_of_day(end);
      if (!is_time && !svg::is_number(end))
        py::raise("ValueError", "Gráfico gantt: a tarefa \"" + py::text(task.name) +
                                    "\" precisa de início e fim numéricos ou datas.");
    }
  if (times && numbers)
    py::raise("ValueError", "Gráfico gantt: início e fim devem ser todos números ou todos datas.");
  auto position = [&](const py::Object& value) { return times ? *svg::seconds(value) : svg::number(value); };

  const double count = static_cast<double>(tasks.size());
  py::List labels;
  double first = 0, last = 0;
  for (size_t i = 0; i < tasks.size(); ++i) {
    const Task& task = tasks[i];
    double y = count - static_cast<double>(i), from = position(task.start), to = position(task.end);
    first = i ? std::min({first, from, to}) : std::min(from, to);
    last = i ? std::max({last, from, to}) : std::max(from, to);
    labels.append(svg::point({{"label", py::text(task.name)}, {"value", y}}));
    chart_.add(task.name, svg::list({svg::list({from, y}), svg::list({to, y})}));
  }
  chart_.set("y_labels", labels);
  chart_.set("range", svg::list({0.0, count + 1}));
  if (times && !tasks.empty()) {
    chart_.set("x_value_formatter", py::callable("chartkit.gantt_time_label", &time_label, with_time));
    py::List ticks;
    for (double tick : time_ticks(first, last)) ticks.append(py::Value(tick).object);
    chart_.set("x_labels", ticks);
  }
  // Bars as thick as the room each task has, about 480 units of plot height in all. The rule
  // reaches the bars alone, not the legend's boxes.
  double thickness = std::clamp(0.6 * 480 / (count + 1), 4.0, 40.0);
  chart_.add_css(".series path.line{stroke-width:" + std::to_string(thickness) + "px !important}");
}

}  // namespace charts
