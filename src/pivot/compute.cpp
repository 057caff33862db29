#include "pivot/compute.h"

#include <algorithm>
#include <optional>

#include "platform/frame.h"
#include "platform/frame_ops.h"
#include "python/callable.h"
#include "python/control.h"
#include "python/values.h"

namespace pivot {
namespace {

constexpr std::string_view pivot_failed = "Sinto muito. Não consegui totalizar os valores. Erro: ";
constexpr std::string_view rollup_failed = "Sinto muito. Não consegui gerar o rollup. Erro: ";

// Runs `body`; an exception of the body becomes a Failure with the text to show.
template <class Body>
void failing_as(std::string_view prefix, Body&& body) {
  py::guard(body, [&](const py::Failure& failure) { throw Failure{std::string(prefix) + failure.message}; });
}

std::vector<py::Object> items(py::Handle list) {
  std::vector<py::Object> result;
  for (py::Handle item : list) result.push_back(py::Value(item).object);
  return result;
}

py::List list_of(const std::vector<py::Object>& labels, size_t count) {
  py::List list;
  for (size_t i = 0; i < std::min(count, labels.size()); ++i) list.append(labels[i]);
  return list;
}

py::Object mask_of(const Operator& op, py::Handle column, py::Handle value) {
  switch (op.test) {
    case Test::equal:
      // A numeric column is compared with the typed text as a number; a text that is no number
      // (compared as None) matches no row.
      return frame::equal_to(
          column, frame::is_numeric(column) ? frame::number_or_none(value) : py::Value(value).object);
    case Test::contains:
      return frame::text_contains(column, value);
    case Test::greater:
      return frame::greater_than(column, value);
    case Test::less:
      return frame::less_than(column, value);
    case Test::blank:
      return frame::blank(column);
    case Test::filled:
      return frame::negated(frame::blank(column));
    case Test::none:
      break;
  }
  return py::Object();
}

// What pd.pivot_table is given for an aggregation.
py::Object aggregator(const Aggregation& a) {
  if (a.reduce == Reduce::distinct) return frame::series_method("nunique");
  if (a.reduce == Reduce::range) return py::callable("pivotview.max_minus_min", &max_minus_min);
  return py::str(a.pandas_name);
}

// The reductions of the rows of each group that its value, and the totals above it, are made of.
struct Plan {
  std::vector<const char*> parts;
};

Plan plan_of(Reduce reduce) {
  switch (reduce) {
    case Reduce::sum:
      return {{"sum"}};
    case Reduce::count:
      return {{"count"}};
    case Reduce::distinct:
      return {{"nunique"}};
    case Reduce::mean:
      return {{"sum", "count"}};
    case Reduce::min:
      return {{"min"}};
    case Reduce::max:
      return {{"max"}};
    case Reduce::product:
      return {{"prod"}};
    case Reduce::deviation:
    case Reduce::variance:
      return {{"count", "mean", "var"}};
    case Reduce::range:
      return {{"max", "min"}};
  }
  return {};
}

// Only these give a group no value at all (no rows with a value); pandas drops a group whose
// values all come out so.
bool may_be_missing(Reduce reduce) {
  return reduce != Reduce::sum && reduce != Reduce::count && reduce != Reduce::distinct &&
         reduce != Reduce::product;
}

// The groups' partial reductions, the rows they came from, and where each value's parts are.
class Rollup {
 public:
  Rollup(py::Handle data, const Choices& choices)
      : choices_(choices),
        rows_(items(choices.rows)),
        values_(items(choices.values)),
        data_(py::Value(data).object) {}

  // The groups of all row fields with their values, as the pivot gives them.
  void group() {
    std::vector<std::pair<py::Object, py::Object>> reductions;
    for (size_t v = 0; v < values_.size(); ++v) {
      first_part_.push_back(reductions.size());
      for (const char* part : plan_of(reduce(v)).parts) reductions.emplace_back(values_[v], py::str(part));
    }
    groups_ = frame::group_reduce(data_, choices_.rows, reductions);
    std::vector<py::Object> shown;
    for (size_t v = 0; v < values_.size(); ++v) shown.push_back(detail(v));
    py::Object kept_rows = frame::every_row(groups_);
    // A group without any value is not shown, as the pivot drops it; its rows still count in
    // the totals above it, which cover every row of their run.
    if (std::all_of(choices_.aggregations.begin(), choices_.aggregations.end(),
                    [](const Aggregation* a) { return may_be_missing(a->reduce); })) {
      py::Object kept = frame::present_in_any(shown);
      kept_rows = frame::positions(kept);
      for (py::Object& values : shown) values = frame::selected(values, kept);
    }
    shown_rows_ = frame::length(kept_rows);
    parts_.push_back({rows_.size(), kept_rows, shown});
  }

  bool empty() const { return shown_rows_ == 0; }

  // One total row per run of groups sharing their first `depth` row fields; depth 0 is the grand total.
  void total(size_t depth) {
    py::Object starts = frame::run_starts(groups_, depth);
    std::vector<py::Object> totals;
    for (size_t v = 0; v < values_.size(); ++v) totals.push_back(combined(v, depth, starts));
    parts_.push_back({depth, starts, totals});
  }

  py::Object frame() const {
    return frame::assemble_totals(groups_, choices_.rows, choices_.values, parts_, total_label);
  }

 private:
  Reduce reduce(size_t v) const { return choices_.aggregations[v]->reduce; }
  py::Object part(size_t v, size_t k) const { return frame::column_at(groups_, first_part_[v] + k); }

  py::Object detail(size_t v) const {
    switch (reduce(v)) {
      case Reduce::mean:
        return frame::divided(part(v, 0), part(v, 1));
      case Reduce::deviation:
        return frame::square_root(part(v, 2));
      case Reduce::variance:
        return frame::as_floats(part(v, 2));
      case Reduce::range:
        return frame::difference(part(v, 0), part(v, 1));
      default:
        return frame::as_array(part(v, 0));
    }
  }

  py::Object combined(size_t v, size_t depth, py::Handle starts) {
    switch (reduce(v)) {
      case Reduce::sum:
      case Reduce::count:
        return frame::reduce_runs(part(v, 0), starts, "sum");
      case Reduce::min:
        return frame::reduce_runs(part(v, 0), starts, "min");
      case Reduce::max:
        return frame::reduce_runs(part(v, 0), starts, "max");
      case Reduce::product:
        return frame::reduce_runs(part(v, 0), starts, "prod");
      case Reduce::mean:
        return frame::divided(frame::reduce_runs(part(v, 0), starts, "sum"),
                              frame::reduce_runs(part(v, 1), starts, "sum"));
      case Reduce::range:
        return frame::difference(frame::reduce_runs(part(v, 0), starts, "max"),
                                 frame::reduce_runs(part(v, 1), starts, "min"));
      case Reduce::variance:
        return frame::pooled_variance(part(v, 0), part(v, 1), part(v, 2), starts);
      case Reduce::deviation:
        return frame::square_root(frame::pooled_variance(part(v, 0), part(v, 1), part(v, 2), starts));
      case Reduce::distinct:
        return frame::distinct_by(covered(), list_of(rows_, depth), values_[v]);
    }
    return py::Object();
  }

  // The rows the groups cover: those with every row field present.
  py::Handle covered() {
    if (!covered_.is_valid())
      covered_ =
          frame::any_missing(data_, choices_.rows) ? frame::rows_with_keys(data_, choices_.rows) : data_;
    return covered_;
  }

  const Choices& choices_;
  std::vector<py::Object> rows_, values_;
  py::Object data_, groups_, covered_;
  std::vector<size_t> first_part_;
  std::vector<frame::Part> parts_;
  size_t shown_rows_ = 0;
};

}  // namespace

py::Object max_minus_min(py::Object group) { return frame::spread(group); }

py::Object filtered(py::Handle data, py::Handle filters) {
  py::Object rows = py::Value(data).object;
  for (py::Handle entry : py::call_method(filters, "items")) {
    py::Object item = py::Value(entry).object;
    py::Object label = item[0], pair = item[1];
    const Operator& op = filter_operator(py::text(pair[0]));
    if (op.test == Test::none) continue;
    py::Object mask = mask_of(op, frame::column(rows, label), pair[1]);
    rows = frame::rows_where(rows, mask);
  }
  return rows;
}

py::Object pivot_table(py::Handle data, const Choices& choices) {
  py::Object rows, result;
  bool by_rows = py::truth(choices.rows), by_columns = py::truth(choices.columns);
  bool nothing = (!by_rows && !by_columns) || !py::truth(choices.values);

  if (nothing || by_columns) {
    failing_as(pivot_failed, [&] {
      rows = filtered(data, choices.filters);
      if (nothing) {
        result = rows;
        return;
      }
      py::Dict aggfunc;
      size_t v = 0;
      for (py::Handle value : choices.values) aggfunc[value] = aggregator(*choices.aggregations[v++]);
      result = frame::pivot_table(rows, choices.rows, choices.columns, choices.values, aggfunc);
    });
    if (nothing) return result;
    return frame::ordered_by_leading(result, items(choices.rows).size());
  }

  // Row fields alone: the groups and every level of totals from one pass over the rows.
  std::optional<Rollup> rollup;
  failing_as(pivot_failed, [&] {
    rows = filtered(data, choices.filters);
    rollup.emplace(rows, choices);
    rollup->group();
  });
  if (rollup->empty()) return rollup->frame();
  failing_as(rollup_failed, [&] {
    size_t fields = items(choices.rows).size();
    for (size_t depth = 1; depth < fields; ++depth) rollup->total(depth);
    rollup->total(0);
    result = rollup->frame();
  });
  return result;
}

}  // namespace pivot
