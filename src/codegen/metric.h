// The metric card: a coloured box with a label, a large value, a delta line and an image.
#pragma once
#include "python/object.h"

namespace codegen {

py::Object st_metric(py::Object label, py::Object value, py::Object bgcolor, py::Object delta,
                     py::Object deltacolor, py::Object key, py::Object img, py::Object imgdirection);
// The older card: same logic, its own style sheet and layout.
py::Object st_metric_old(py::Object label, py::Object value, py::Object bgcolor, py::Object delta,
                         py::Object deltacolor, py::Object key, py::Object img, py::Object imgdirection);

}  // namespace codegen
