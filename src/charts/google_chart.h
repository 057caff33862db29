// The chart widget of dashboards: GoogleChart(gglecharttype, title, legend, colors, data, width, height).
#pragma once
#include "python/object.h"

namespace charts {

// Draws one chart in the current container and returns True.
py::Object google_chart(py::Object kind, py::Object title, py::Object legend, py::Object colors,
                        py::Object data, py::Object width, py::Object height);

}  // namespace charts
