// Whole-frame operations for the pivot table (pandas and numpy): filters, pivoting, grouped
// reductions and the assembly of total rows. Each is one pass over whole columns.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "python/object.h"

namespace frame {
using py::Handle;
using py::Object;
using py::Value;

// Columns and rows
Object column(Handle df, Handle label);        // df[label]
Object column_at(Handle df, size_t position);  // df.iloc[:, position]
Object rows_where(Handle df, Handle mask);     // df.loc[mask]
Object labels(Handle df);                      // the column labels, as a list
bool is_empty(Handle df);
bool is_numeric(Handle column);

// Masks over one column, as boolean series aligned with it.
Object equal_to(Handle column, Handle value);
Object greater_than(Handle column, Handle value);
Object less_than(Handle column, Handle value);
// The cell's text contains the pattern (a regular expression); a missing result does not match.
Object text_contains(Handle column, Handle pattern);
// Missing, or a text of white space only.
Object blank(Handle column);
Object negated(Handle mask);
// A column's text form, missing cells included (as "nan", "None", "NaT"...).
Object text_form(Handle column);

// pd.pivot_table(data, index=, columns=, values=, aggfunc=, fill_value=0).reset_index();
// empty lists of index or columns pass as None.
Object pivot_table(Handle data, Handle index, Handle columns, Handle values, Handle aggfunc);

// data.groupby(keys, sort=True)[...] with one reduction per (column, how), in that order: a
// frame indexed by the keys, its columns numbered 0, 1, ... as the reductions were listed.
Object group_reduce(Handle data, Handle keys, const std::vector<std::pair<Object, Object>>& reductions);
// Positions where at least one of the arrays holds a value, as a boolean array; values[mask].
Object present_in_any(const std::vector<Object>& arrays);
Object selected(Handle values, Handle mask);
// The positions where the mask is true (np.flatnonzero).
Object positions(Handle mask);
// The rows whose key columns are all present.
Object rows_with_keys(Handle data, Handle keys);
bool any_missing(Handle data, Handle keys);

// Runs of rows of a grouped frame (sorted by its keys) that share the first `depth` keys: the
// position where each run starts. Depth 0 is one run of all rows (none for no rows).
Object run_starts(Handle grouped, size_t depth);
Object every_row(Handle grouped);  // each row its own run
// One value per run: "sum", "min", "max" or "prod" of the column's values in it, missing values
// skipped as pandas skips them.
Object reduce_runs(Handle column, Handle starts, const char* how);
// The sample variance of each run, pooled from its groups' counts, means and variances.
Object pooled_variance(Handle count, Handle mean, Handle variance, Handle starts);
// The distinct values of `column` among the rows of each group of `keys` (in sorted key
// order), or among all rows when there are no keys.
Object distinct_by(Handle data, Handle keys, Handle column);
// Element-wise over arrays and series: a / b (missing where b is 0), a - b, sqrt(a).
Object divided(Handle a, Handle b);
Object difference(Handle a, Handle b);
Object square_root(Handle a);
Object as_array(Handle values);
// The values as float64: what pandas gives an aggregation of objects (decimals) comes as objects.
Object as_floats(Handle values);
// The text as a number (float), or None when it is not one.
Object number_or_none(Handle text);
// pandas.Series.<name>, as a function of one series.
Object series_method(const char* name);
// series.max() - series.min()
Object spread(Handle series);

// Rows of totals. Each part is rows at one depth: the groups of `grouped` (depth = the number
// of keys) or the runs that share their first `depth` keys, with one array per value column.
struct Part {
  size_t depth;
  Object starts;
  std::vector<Object> values;
};
// The frame of all parts: key columns, then value columns (missing values as 0). Rows are in
// key order (numbers and dates by value, texts and anything else by their text), and a part's
// row comes after every row of its run; a key beyond a row's depth shows `total`.
Object assemble_totals(Handle grouped, Handle key_labels, Handle value_labels, const std::vector<Part>& parts,
                       std::string_view total);
// The frame's rows in the order of its first `fields` columns, as above, renumbered from 0.
Object ordered_by_leading(Handle df, size_t fields);

// Correlations of the columns (pandas' corr), and of the rows.
Object column_correlation(Handle df);
Object row_correlation(Handle df);
// df.style.format(formatter)
Object styled(Handle df, Handle formatter);

}  // namespace frame
