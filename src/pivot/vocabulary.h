// The two vocabularies of the pivot table: aggregations of a value field, and filter operators.
#pragma once
#include <string_view>

namespace pivot {

// How the rows of one group become one value.
enum class Reduce { sum, count, distinct, mean, min, max, deviation, variance, product, range };

struct Aggregation {
  std::string_view label;  // as the user picks it
  Reduce reduce;
  const char* pandas_name;  // the library's name; none for "contar únicos" and "max-min"
};

inline constexpr Aggregation aggregations[] = {
    {"soma", Reduce::sum, "sum"},
    {"conta", Reduce::count, "count"},
    {"contar únicos", Reduce::distinct, nullptr},
    {"média", Reduce::mean, "mean"},
    {"mínimo", Reduce::min, "min"},
    {"máximo", Reduce::max, "max"},
    {"desvio padrão", Reduce::deviation, "std"},
    {"variança", Reduce::variance, "var"},
    {"produto", Reduce::product, "prod"},
    {"max-min", Reduce::range, nullptr},
};

// The aggregation of a label; the first ("soma") for a label outside the list.
const Aggregation& aggregation(std::string_view label);

enum class Test { none, equal, contains, greater, less, blank, filled };

struct Operator {
  std::string_view label;
  Test test;
  bool numeric;  // the typed value is read as a number
};

inline constexpr Operator operators[] = {
    {"Nenhum", Test::none, false},         {"Igual a", Test::equal, false}, {"Contém", Test::contains, false},
    {"Maior que", Test::greater, true},    {"Menor que", Test::less, true}, {"Em branco", Test::blank, false},
    {"Com conteúdo", Test::filled, false},
};

// The operator of a label; "Nenhum" (no filter) for a label outside the list.
const Operator& filter_operator(std::string_view label);

}  // namespace pivot
