// The framework's simple charts (kinds ending with "_chart"): with "x" and "y" the data may be
// grouped first, summed by category ("auto_sum") or aggregated by the author's own `agg(...)`,
// and the chart then draws the grouped frame `df_<name>`.
#include "codegen/emitter.h"
#include "python/control.h"
#include "shared/system_names.h"

namespace codegen {
namespace {

void grouping_line(Block& b) {
  Widget& w = b.widget;
  if (!w.params.has("x") || !w.params.has("y")) return;
  const bool sum = w.params.has("auto_sum") && lower(w.text("auto_sum")) == "true";
  const std::string y = w.text("y");
  if (!sum && !y.starts_with("agg(")) return;
  if (sum) w.expression("y");  // the summed column

  const std::string data = w.expression("data");
  w.required("color");
  std::string groups = w.text("x");
  if (!w.empty("color")) groups += "," + w.text("color");
  const std::string grouped = "df_" + b.name();
  if (auto refused = system_names::refusal(w.name, grouped)) py::raise("ValueError", *refused);

  // A row with no category is a category of its own: the chart covers every row, as the cards
  // and the grid do.
  b.out.put(grouped, "  = ", data, ".groupby([", groups, "], dropna=False)");
  if (sum) {
    b.out.put(".agg({ ", y, ":'sum'}).reset_index() ");
  } else {
    b.out.put(".", y, ".reset_index() ");
    b.cfg().set("y", grouped + ".columns[-1]");
  }
  b.out.eol();
  b.cfg().set("data", grouped);
}

const Registration charts({
    {.name = "_chart", .steps = {.pre_code = grouping_line}, .suffix = true},
});

}  // namespace
}  // namespace codegen
