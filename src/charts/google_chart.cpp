/*
 * Builds a chart from a widget's arguments, renders it to SVG and shows it in an iframe, with a
 * caption below when Gantt tasks had to be left out.
 */
#include "charts/google_chart.h"

#include "charts/chart.h"
#include "platform/ui.h"

namespace charts {

py::Object google_chart(py::Object kind, py::Object title, py::Object legend, py::Object colors,
                        py::Object data, py::Object width, py::Object height) {
  // An unknown kind raises here, before anything is drawn.
  Chart chart(kind);
  chart.set_title(title);
  chart.set_legend(legend);
  chart.set_colors(colors);
  chart.add_data(data);
  std::string svg = chart.render();
  // The frame's own defaults (full width, as tall as the chart) stand in for a size not given.
  if (width.is_none() && height.is_none())
    ui::iframe(svg);
  else if (width.is_none())
    ui::iframe(svg, {{"height", height}});
  else if (height.is_none())
    ui::iframe(svg, {{"width", width}});
  else
    ui::iframe(svg, {{"width", width}, {"height", height}});
  // Stays zero for every kind but Gantt, since only add_tasks counts. It must be read after
  // add_data.
  if (size_t missing = chart.left_out())
    ui::caption(std::to_string(missing) + (missing == 1
                                               ? " tarefa sem início ou fim ficou fora do gráfico."
                                               : " tarefas sem início ou fim ficaram fora do gráfico."));
  return py::Value(true).object;
}

}  // namespace charts
