// The server's texts of numbers, dates and time stamps (DateStyle ISO), read as the driver's
// loaders read them. Each gives nothing for a text it does not read (an infinity, a date before
// Christ, a year of five digits): the caller then leaves the column to the driver.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace cells {

std::optional<int64_t> integer(std::string_view text);
// As Python's float(text): "NaN", "Infinity" and "-Infinity" too.
std::optional<double> real(std::string_view text);
// A numeric as the host's exact reading gives it when that is a float (at most 15 significant
// digits, within the float's plain range, or an infinity); nothing where it gives a Decimal.
std::optional<double> exact_real(std::string_view text);

struct Day {
  int year, month, day;
};
// "2024-01-31"
std::optional<Day> day(std::string_view text);
// Microseconds since 1970-01-01 of "2024-01-31 12:00:00[.ffffff]".
std::optional<int64_t> local_time(std::string_view text);
// Microseconds since 1970-01-01 UTC of a local time followed by its offset, "+05:45" or "-03".
std::optional<int64_t> instant(std::string_view text);

}  // namespace cells
