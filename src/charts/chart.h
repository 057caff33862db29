// One chart of the eleven kinds that dashboards draw, on the SVG chart library.
#pragma once
#include <string>
#include <string_view>

#include "platform/svg_chart.h"

namespace charts {

struct Kind;

class Chart {
 public:
  // Raises ValueError "Tipo de gráfico "<kind>" não suportado." for a kind outside the eleven.
  explicit Chart(py::Handle kind, py::Handle custom_style = py::Handle());

  void set_title(py::Handle title);
  void set_legend(py::Handle legend);  // true puts the legend under the chart
  void set_colors(py::Handle colors);
  void add_data(py::Handle data);
  std::string render() const { return chart_.render(); }
  // Gantt tasks left out of the drawing because their start or end is missing.
  size_t left_out() const { return left_out_; }

 private:
  void add_tasks(py::Handle data);
  void restyle(py::Kwargs changes);

  const Kind& kind_;
  py::Object style_;
  svg::Chart chart_;
  size_t left_out_ = 0;
};

}  // namespace charts
