/*
 * Looks up aggregations and filter operators by label in order, falling back to the first entry
 * when none matches.
 */
#include "pivot/vocabulary.h"

namespace pivot {

const Aggregation& aggregation(std::string_view label) {
  for (const Aggregation& a : aggregations)
    if (a.label == label) return a;
  return aggregations[0];
}

const Operator& filter_operator(std::string_view label) {
  for (const Operator& o : operators)
    if (o.label == label) return o;
  return operators[0];
}

}  // namespace pivot
