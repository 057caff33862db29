// The pivot table fragment: field, aggregation and filter choices on the left, the table and
// its download on the right.
#pragma once
#include "python/object.h"

namespace pivot {

void draw_pivot_table(py::Object frame);

}  // namespace pivot
