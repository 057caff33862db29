// The pivot table's computation: filters, the pivot, and totals for every group of leading row
// fields. No drawing here: a failure is a Failure with the text to show.
#pragma once
#include <string>
#include <vector>

#include "pivot/vocabulary.h"
#include "python/object.h"

namespace pivot {

struct Choices {
  py::Object rows;                               // list of row field labels
  py::Object columns;                            // list of column field labels
  py::Object values;                             // list of value field labels
  std::vector<const Aggregation*> aggregations;  // one per value field
  py::Object filters;                            // dict: column label -> (operator label, value)
};

struct Failure {
  std::string message;
};

inline constexpr std::string_view total_label = "Total";

// The rows that pass every filter, one after another.
py::Object filtered(py::Handle data, py::Handle filters);

// The frame the table shows for these choices, rows in order:
// - row and value fields without column fields: each group's aggregated values, then after the
//   rows of every group of leading row fields a total row, and a grand total row last; each total
//   holds the value field's own aggregation over the rows its groups cover;
// - with column fields: the pivot, in the order of the row fields;
// - nothing to pivot (no row or column field, or no value field): the filtered rows as they are.
// Throws Failure ("Sinto muito. Não consegui totalizar os valores. Erro: ..." or "... gerar o
// rollup. Erro: ...").
py::Object pivot_table(py::Handle data, const Choices& choices);

// What "max-min" hands to the library: the largest value of a group less its smallest.
py::Object max_minus_min(py::Object group);

}  // namespace pivot
