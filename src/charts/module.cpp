// utils.library.chartkit: the charts of dashboards, drawn as SVG inside the page.
#include "python/module.h"
#include "charts/google_chart.h"

QORVA_MODULE(chartkit) {
  module.imports({
      {"streamlit", nullptr, "st"},
      {"pygal"},
      {"pygal.style", "Style"},
      {"pygal.style", "LightColorizedStyle"},
  });
  module.offer("GoogleChart", &charts::google_chart, "", py::arg("gglecharttype"), py::arg("title", ""),
               py::arg("legend", ""), py::arg("colors", ""), py::arg("data", nullptr),
               py::arg("width", nullptr), py::arg("height", nullptr));
}
