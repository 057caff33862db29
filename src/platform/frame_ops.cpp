/*
 * Wraps the pandas and numpy operations behind filters and pivot tables with subtotals.
 * group_reduce sorts the groups by their keys, run_starts marks the rows where the leading keys
 * change, and the reductions over runs turn group results into subtotals from those starts.
 * assemble_totals then merges detail rows and subtotals into one frame in key order. These steps
 * match rows by position on plain arrays, not by label, so starts and group results must all come
 * from the same sorted groups.
 */
#include "platform/frame_ops.h"

#include "python/classes.h"
#include "python/control.h"
#include "python/values.h"

namespace frame {
namespace {

namespace nb = py::nb;

Object np(const char* name) { return py::attribute("numpy", name); }
Object pd(const char* name) { return py::attribute("pandas", name); }
Object get(Handle target, Handle key) { return py::call_method(target, "__getitem__", {key}); }
Object get(Handle target, const Value& key) { return py::call_method(target, "__getitem__", {key}); }
size_t size_of(Handle values) { return nb::len(values); }

// pandas is given None rather than an empty list for an axis without fields.
Object none_if_empty(Handle list) { return size_of(list) ? Object(nb::borrow(list)) : py::none(); }

// A dtype whose sorted order is its text order or its value order: numbers, booleans, dates and
// texts of the string dtype. Anything else (other objects, categories) sorts by its text.
bool sorts_by_value(Handle values) {
  Object types = py::import("pandas.api.types");
  Object dtype = values.attr("dtype");
  if (py::truth(py::call(types.attr("is_numeric_dtype"), {dtype})) ||
      py::truth(py::call(types.attr("is_bool_dtype"), {dtype})) ||
      py::truth(py::call(types.attr("is_datetime64_any_dtype"), {dtype})) ||
      py::truth(py::call(types.attr("is_timedelta64_dtype"), {dtype})))
    return true;
  // Numbers held as objects, as decimals from the database are, sort by value too.
  if (py::truth(py::call(types.attr("is_object_dtype"), {dtype}))) {
    // An object column qualifies only when its values are numbers of kinds that compare with each
    // other; missing cells are ignored in the judgement.
    std::string kind = py::text(py::call(types.attr("infer_dtype"), {values}, {{"skipna", true}}));
    if (kind == "decimal" || kind == "integer" || kind == "floating" || kind == "mixed-integer-float")
      return true;
  }
  // is_string_dtype can also accept object and categorical dtypes, so both are ruled out
  // explicitly.
  return py::truth(py::call(types.attr("is_string_dtype"), {dtype})) &&
         !py::truth(py::call(types.attr("is_object_dtype"), {dtype})) &&
         !py::is_instance(dtype, pd("CategoricalDtype"));
}

// The rank of each value by its text, as an integer array.
Object text_ranks(Handle values) {
  // argsort lists positions in text order, and writing 0, 1, 2 through that list inverts it into
  // ranks. For b, c, a the order is 2, 0, 1 and the ranks are 1, 2, 0.
  Object text =
      py::call_method(py::call_method(values, "astype", {"str"}), "to_numpy", {}, {{"dtype", "object"}});
  Object order = py::call(np("argsort"), {text}, {{"kind", "stable"}});
  Object ranks = py::call(np("empty"), {Value(static_cast<long long>(size_of(text)))}, {{"dtype", "intp"}});
  py::call_method(ranks, "__setitem__",
                  {order, py::call(np("arange"), {Value(static_cast<long long>(size_of(text)))})});
  return ranks;
}

// A numpy context manager: it silences division by zero and invalid operations only while entered
// through py::with.
Object without_warnings() {
  return py::call(np("errstate"), {}, {{"divide", "ignore"}, {"invalid", "ignore"}});
}

}  // namespace

Object column(Handle df, Handle label) { return get(df, label); }

// Selecting by position gives exactly one column even when several share a label, where a lookup
// by label would give a frame.
Object column_at(Handle df, size_t position) {
  Object at = nb::make_tuple(nb::slice(nb::none(), nb::none(), nb::none()), position);
  return get(df.attr("iloc"), at);
}

Object rows_where(Handle df, Handle mask) { return get(df.attr("loc"), mask); }

Object labels(Handle df) { return py::list_of(df.attr("columns")); }

bool is_empty(Handle df) { return py::truth(df.attr("empty")); }

// pandas counts booleans as numeric here.
bool is_numeric(Handle values) {
  return py::truth(py::call(py::attribute("pandas.api.types", "is_numeric_dtype"), {values.attr("dtype")}));
}

Object equal_to(Handle values, Handle value) { return py::call_method(values, "__eq__", {value}); }
Object greater_than(Handle values, Handle value) { return py::call_method(values, "__gt__", {value}); }
Object less_than(Handle values, Handle value) { return py::call_method(values, "__lt__", {value}); }

Object text_form(Handle values) {
  Object text = py::call_method(values, "astype", {"str"});
  Object missing = py::call_method(values, "isna");
  if (!py::truth(py::call_method(missing, "any"))) return text;
  // The library leaves a missing cell missing; it reads as the missing value's own text.
  text = py::call_method(text, "astype", {"object"});
  Object shown = py::call_method(rows_where(values, missing), "map", {py::attribute("builtins", "str")});
  py::call_method(text.attr("loc"), "__setitem__", {missing, shown});
  return text;
}

// pandas reads a text pattern as a regular expression. The search runs on text_form, so a missing
// cell is searched by its own text, such as nan.
Object text_contains(Handle values, Handle pattern) {
  return py::call_method(text_form(values).attr("str"), "contains", {pattern}, {{"na", false}});
}

// True for missing cells and for texts of nothing but whitespace. The isna test is needed because
// a missing cell may turn into a word such as nan, which is not empty.
Object blank(Handle values) {
  Object text = py::call_method(py::call_method(values, "astype", {"str"}).attr("str"), "strip");
  return py::call_method(py::call_method(values, "isna"), "__or__", {py::call_method(text, "__eq__", {""})});
}

Object negated(Handle mask) { return py::call_method(mask, "__invert__"); }

Object pivot_table(Handle data, Handle index, Handle columns, Handle values, Handle aggfunc) {
  Object table = py::call(pd("pivot_table"), {data},
                          {{"index", none_if_empty(index)},
                           {"columns", none_if_empty(columns)},
                           {"values", values},
                           {"aggfunc", aggfunc},
                           {"fill_value", 0}});
  // The row keys come back as the index; this makes them ordinary columns.
  return py::call_method(table, "reset_index");
}

// Groups by the keys in sorted order, which run_starts relies on to find equal leading keys side
// by side. The result columns are numbered from 0 instead of carrying the nested labels agg
// produces.
Object group_reduce(Handle data, Handle keys, const std::vector<std::pair<Object, Object>>& reductions) {
  py::Dict plan;
  // agg gives its columns label by label, so column i belongs to reduction i only while the
  // reductions of one label stand next to each other.
  for (const auto& [label, how] : reductions) {
    if (!plan.contains(label)) plan[label] = py::List();
    py::call_method(plan[label], "append", {how});
  }
  Object grouped = py::call_method(data, "groupby", {keys}, {{"sort", true}});
  Object reduced = py::call_method(grouped, "agg", {plan});
  Object numbers =
      py::call(py::attribute("builtins", "range"), {Value(static_cast<long long>(reductions.size()))});
  return py::call_method(reduced, "set_axis", {numbers}, {{"axis", 1}});
}

// True where at least one of the arrays has a value. The arrays must be of equal length, and with
// no arrays the result is an invalid object.
Object present_in_any(const std::vector<Object>& arrays) {
  Object mask;
  for (const Object& values : arrays) {
    Object present = py::call(pd("notna"), {as_array(values)});
    mask = mask.is_valid() ? py::call_method(mask, "__or__", {present}) : present;
  }
  return mask;
}

Object selected(Handle values, Handle mask) { return get(as_array(values), mask); }

Object positions(Handle mask) { return py::call(np("flatnonzero"), {as_array(mask)}); }

// groupby leaves out rows with a missing key by default; filtering them first keeps totals taken
// directly from the data in step with the grouped rows.
Object rows_with_keys(Handle data, Handle keys) {
  Object present = py::call_method(py::call_method(get(data, keys), "notna"), "all", {}, {{"axis", 1}});
  return rows_where(data, present);
}

bool any_missing(Handle data, Handle keys) {
  Object missing = py::call_method(py::call_method(get(data, keys), "isna"), "to_numpy");
  return py::truth(py::call_method(missing, "any"));
}

// Gives the row positions where a new combination of the first depth keys begins. For the groups
// (A, x), (A, y), (B, x), depth 1 gives 0 and 2. A depth above 0 on a non-empty table needs a
// MultiIndex, since the codes are read from it.
Object run_starts(Handle grouped, size_t depth) {
  Object index = grouped.attr("index");
  long long rows = static_cast<long long>(size_of(index));
  // Depth 0 is the grand total: one run from row 0, or no run when there are no rows.
  if (depth == 0) return py::call(np("zeros"), {Value(rows ? 1LL : 0LL)}, {{"dtype", "intp"}});
  Object change = py::call(np("zeros"), {Value(rows)}, {{"dtype", "bool"}});
  if (rows == 0) return py::call(np("flatnonzero"), {change});
  // The first row has no row before it to differ from, so it is marked by hand.
  py::call_method(change, "__setitem__", {Value(0), Value(true)});
  Object codes = index.attr("codes");
  Object rest = nb::slice(nb::int_(1), nb::none(), nb::none());
  Object head = nb::slice(nb::none(), nb::int_(-1), nb::none());
  for (size_t j = 0; j < depth; ++j) {
    Object level = py::call(np("asarray"), {get(codes, Value(static_cast<long long>(j)))});
    // Compares each row's code with that of the row above; a change in any of the leading keys
    // starts a new run.
    Object differs = py::call_method(get(level, rest), "__ne__", {get(level, head)});
    py::call_method(change, "__setitem__", {rest, py::call_method(get(change, rest), "__or__", {differs})});
  }
  return py::call(np("flatnonzero"), {change});
}

// The starts for full depth: each group is a run of its own.
Object every_row(Handle grouped) {
  return py::call(np("arange"), {Value(static_cast<long long>(size_of(grouped.attr("index"))))});
}

Object as_array(Handle values) {
  if (nb::hasattr(values, "to_numpy")) return py::call_method(values, "to_numpy");
  return py::call(np("asarray"), {values});
}

Object as_floats(Handle values) { return py::call_method(as_array(values), "astype", {"float64"}); }

// Whatever Python's float refuses gives None, such as "1,5" with a decimal comma, while "1e3" and
// "nan" are accepted.
Object number_or_none(Handle text) {
  Object number;
  bool converted = py::guard([&] { number = py::call(py::attribute("builtins", "float"), {text}); },
                             [](const py::Failure&) {});
  return converted ? number : py::none();
}

// Taken from the class and so unbound, the method can serve as a reduction that is called with a
// series.
Object series_method(const char* name) { return pd("Series").attr(name); }

// operator.sub also tries the right operand's reflected subtraction, which a direct call of
// __sub__ would not.
Object spread(Handle series) {
  return py::call(py::attribute("operator", "sub"),
                  {py::call_method(series, "max"), py::call_method(series, "min")});
}

// Reduces each run, from one start up to the next or the end of the column. The starts must ascend
// from 0. Integers, unsigned integers and floats take numpy's reduceat, and dates and durations do
// so for min and max only, since they cannot be multiplied and dates cannot be added.
Object reduce_runs(Handle column, Handle starts, const char* how) {
  Object values = as_array(column);
  // An empty slice keeps the dtype of the column for the concatenation that follows.
  if (size_of(starts) == 0) return get(values, nb::slice(nb::int_(0), nb::int_(0), nb::none()));
  std::string kind = py::text(values.attr("dtype").attr("kind"));
  std::string_view name(how);
  bool exact = name == "min" || name == "max" ? std::string_view("iufmM").find(kind) != std::string_view::npos
                                              : std::string_view("iuf").find(kind) != std::string_view::npos;
  if (exact && kind.size() == 1) {
    // fmin and fmax pass over NaN, so a group without values does not blank the total of its run.
    // Any name other than sum, min and max ends up as a product.
    const char* ufunc = name == "sum" ? "add" : name == "min" ? "fmin" : name == "max" ? "fmax" : "multiply";
    return py::call_method(np(ufunc), "reduceat", {values, starts});
  }
  // Texts, objects and booleans: pandas' own reductions, run by run.
  Object lengths = py::call(
      np("diff"), {py::call(np("append"), {starts, Value(static_cast<long long>(size_of(values)))})});
  // Gives each row the number of its run: starts 0 and 2 over 5 values make lengths 2 and 3, and
  // runs 0, 0, 1, 1, 1.
  Object runs = py::call(np("repeat"),
                         {py::call(np("arange"), {Value(static_cast<long long>(size_of(starts)))}), lengths});
  Object grouped = py::call_method(py::call(pd("Series"), {values}), "groupby", {runs});
  return py::call_method(py::call_method(grouped, "agg", {how}), "to_numpy");
}

// Combines the groups' sample variances without going back to the rows, by adding the squares
// within groups to those between group means. For the groups 1, 3 and 5 the counts are 2 and 1,
// the means 2 and 5, and the first variance 2. The run's mean is 3, within is 2 + 0, between is 2
// + 4, and 8 / (3 - 1) gives 4, the variance of 1, 3, 5.
Object pooled_variance(Handle count, Handle mean, Handle variance, Handle starts) {
  Object result;
  py::with(without_warnings(), [&] {
    Object n = as_floats(count), m = as_floats(mean), v = as_floats(variance);
    Object add = np("add"), where = np("where");
    Object lengths =
        py::call(np("diff"), {py::call(np("append"), {starts, Value(static_cast<long long>(size_of(n)))})});
    // A group of no values has a NaN mean, which would spread over the whole run, so it is counted
    // as 0.
    Object some = py::call_method(n, "__gt__", {0});
    Object runs_n = py::call_method(add, "reduceat", {n, starts});
    Object weighted = py::call(where, {some, py::call_method(n, "__mul__", {m}), 0.0});
    Object runs_mean =
        py::call_method(py::call_method(add, "reduceat", {weighted, starts}), "__truediv__", {runs_n});
    Object spread = py::call_method(m, "__sub__", {py::call(np("repeat"), {runs_mean, lengths})});
    Object between = py::call(
        where, {some, py::call_method(n, "__mul__", {py::call_method(spread, "__pow__", {2})}), 0.0});
    // The variance of a single value is NaN; such a group adds no squares of its own.
    Object within =
        py::call(where, {py::call_method(n, "__gt__", {1}),
                         py::call_method(v, "__mul__", {py::call_method(n, "__sub__", {1})}), 0.0});
    Object squares =
        py::call_method(add, "reduceat", {py::call_method(within, "__add__", {between}), starts});
    Object spread_n = py::call_method(runs_n, "__sub__", {1});
    // Fewer than two values have no sample variance, so the run gets NaN.
    result =
        py::call(where, {py::call_method(runs_n, "__gt__", {1}),
                         py::call_method(squares, "__truediv__", {spread_n}), py::attribute("numpy", "nan")});
  });
  return result;
}

// Distinct counts cannot be added up: subgroups holding 1, 2 and 2, 3 have two each, but their
// total has three. They are counted again from the data for the given keys, sorted so that the
// result lines up with the runs.
Object distinct_by(Handle data, Handle keys, Handle column) {
  // Without keys the whole column is one group; the count is put in an array of one to match the
  // other case.
  if (size_of(keys) == 0) {
    Object count = py::call_method(get(data, column), "nunique");
    return py::call(np("array"), {py::List(nb::make_tuple(count))});
  }
  Object grouped = get(py::call_method(data, "groupby", {keys}, {{"sort", true}}), column);
  return py::call_method(py::call_method(grouped, "nunique"), "to_numpy");
}

Object divided(Handle a, Handle b) {
  // As floats: sums of objects (decimals, booleans) over a count of 0 give NaN, as pandas' own
  // average of a group without values does, where Python's division would raise.
  Object result;
  py::with(without_warnings(), [&] { result = py::call(np("true_divide"), {as_floats(a), as_floats(b)}); });
  return result;
}

// Plain arrays subtract by position; series would first be aligned by their labels.
Object difference(Handle a, Handle b) { return py::call_method(as_array(a), "__sub__", {as_array(b)}); }

Object square_root(Handle a) {
  Object result;
  py::with(without_warnings(), [&] { result = py::call(np("sqrt"), {as_floats(a)}); });
  return result;
}

// Merges parts of different depths into one table, where a part of depth d fills the first d keys
// and shows the total's label in the rest. Needs at least one key and one part. Each part's values
// follow the order of value_labels and hold one entry per start.
Object assemble_totals(Handle grouped, Handle key_labels, Handle value_labels, const std::vector<Part>& parts,
                       std::string_view total) {
  Object index = grouped.attr("index");
  size_t keys = size_of(key_labels), values = size_of(value_labels);
  bool multi = py::is_instance(index, pd("MultiIndex"));

  // Per key: its distinct values (sorted), each row's code into them, and the sort rank of a code.
  std::vector<Object> levels, codes, ranks;
  for (size_t j = 0; j < keys; ++j) {
    Value at(static_cast<long long>(j));
    // A single key has no levels or codes; its index serves as the level and the row numbers as
    // the codes.
    Object level = multi ? get(index.attr("levels"), at) : Object(nb::borrow(index));
    levels.push_back(level);
    codes.push_back(multi ? py::call(np("asarray"), {get(index.attr("codes"), at)})
                          : py::call(np("arange"), {Value(static_cast<long long>(size_of(index)))}));
    // Grouping has already sorted the level, so for types that sort by value the code itself is
    // the rank.
    ranks.push_back(sorts_by_value(level)
                        ? py::call(np("arange"), {Value(static_cast<long long>(size_of(level)))})
                        : text_ranks(level));
  }

  // Sort keys, in order of importance: for each key, "is a total here", then its rank.
  std::vector<py::List> flag_parts(keys), rank_parts(keys), code_parts(keys), value_parts(values);
  for (const Part& part : parts) {
    Value rows(static_cast<long long>(size_of(part.starts)));
    for (size_t j = 0; j < keys; ++j) {
      bool beyond = j >= part.depth;
      flag_parts[j].append(py::call(np("full"), {rows, Value(beyond)}));
      if (beyond) {
        rank_parts[j].append(py::call(np("zeros"), {rows}, {{"dtype", "intp"}}));
        code_parts[j].append(py::call(np("full"), {rows, Value(-1)}, {{"dtype", "intp"}}));
      } else {
        // The first row of a run can speak for all of it, since the keys within the part's depth
        // are the same throughout.
        Object code = get(codes[j], part.starts);
        rank_parts[j].append(get(ranks[j], code));
        code_parts[j].append(code);
      }
    }
    for (size_t k = 0; k < values; ++k) value_parts[k].append(as_array(part.values[k]));
  }
  py::List sort_keys;  // np.lexsort takes the most important key last
  // Going backwards leaves the flag of the first key last, as the most important. For two keys,
  // the subtotal of A has flags false, true: it follows the rows of A, whose second flag is false,
  // and precedes B, whose first rank is higher. The grand total has only true flags and comes
  // last.
  for (size_t j = keys; j-- > 0;) {
    sort_keys.append(py::call(np("concatenate"), {rank_parts[j]}));
    sort_keys.append(py::call(np("concatenate"), {flag_parts[j]}));
  }
  Object order = py::call(np("lexsort"), {sort_keys});

  py::List columns;
  for (size_t j = 0; j < keys; ++j) {
    Object code = get(py::call(np("concatenate"), {code_parts[j]}), order);
    // Code -1 marks a total and is no position in the level. It is raised to 0 only for the
    // lookup, and the test on the unchanged codes then writes the total's label over what was
    // found.
    Object safe = py::call(np("maximum"), {code, 0});
    // A copy: for a level of objects (dates, decimals, mixed values) the array would be the
    // level's own, which is read-only.
    Object shown = size_of(levels[j])
                       ? py::call_method(py::call_method(levels[j], "take", {safe}), "to_numpy", {},
                                         {{"dtype", "object"}, {"copy", true}})
                       : py::call(np("full"), {Value(static_cast<long long>(size_of(code))), py::none()},
                                  {{"dtype", "object"}});
    py::call_method(shown, "__setitem__", {py::call_method(code, "__lt__", {0}), py::str(total)});
    columns.append(shown);
  }
  for (size_t k = 0; k < values; ++k)
    columns.append(get(py::call(np("concatenate"), {value_parts[k]}), order));

  py::Dict by_position;
  // Numbers serve as dictionary keys because a repeated label would overwrite an earlier column;
  // the real names are set afterwards.
  for (size_t c = 0; c < keys + values; ++c) by_position[nb::int_(c)] = columns[c];
  Object result = py::call(pd("DataFrame"), {by_position});
  py::List names = py::list_of(key_labels);
  for (Handle label : value_labels) names.append(label);
  result = py::call_method(result, "set_axis", {names}, {{"axis", 1}});
  // A total that has no value (an average of no rows) shows 0, as the detail rows do.
  for (size_t k = 0; k < values; ++k) {
    Object filled = py::call_method(column_at(result, keys + k), "fillna", {0});
    // isetitem replaces the column by position, which works with repeated names and lets its dtype
    // change.
    py::call_method(result, "isetitem", {Value(static_cast<long long>(keys + k)), filled});
  }
  return result;
}

// Sorts rows by the first fields columns and renumbers them from 0; with no fields it only
// renumbers.
Object ordered_by_leading(Handle df, size_t fields) {
  if (fields == 0) return py::call_method(df, "reset_index", {}, {{"drop", true}});
  py::Dict keys;
  py::List names;
  for (size_t j = 0; j < fields; ++j) {
    Object values = column_at(df, j);
    Object key = sorts_by_value(values) ? as_array(values) : text_ranks(values);
    // Text ranks stand in for values that may not compare with each other, such as mixed objects.
    keys[nb::int_(j)] = key;
    names.append(nb::int_(j));
  }
  Object frame = py::call(pd("DataFrame"), {keys});
  // The key frame is built from plain arrays, so its index is 0, 1, 2 and, once sorted, lists the
  // positions that take needs.
  Object order = py::call_method(frame, "sort_values", {}, {{"by", names}, {"kind", "stable"}}).attr("index");
  return py::call_method(py::call_method(df, "take", {order}), "reset_index", {}, {{"drop", true}});
}

Object column_correlation(Handle df) { return py::call_method(df, "corr"); }

// corr compares columns, so the frame is transposed to compare its rows.
Object row_correlation(Handle df) { return py::call_method(df.attr("T"), "corr"); }

// Gives a Styler, not a frame: the formatter changes how cells are shown and leaves the values as
// they are.
Object styled(Handle df, Handle formatter) {
  return py::call_method(df.attr("style"), "format", {formatter});
}

}  // namespace frame
