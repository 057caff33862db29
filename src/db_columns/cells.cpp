/*
 * Turns the server's text of a number, date or time stamp into a plain integer, double or Day, and
 * gives an empty optional unless the whole text fits the expected form. The number readers work on
 * their own, while local_time and instant share clock_time, which reads the date through day and
 * reports where the clock part ends. Each of the two then decides what may follow that end:
 * nothing, or an offset. No state is kept between calls, and read_column gives up its column at
 * the first empty answer.
 */
#include "db_columns/cells.h"

#include <charconv>
#include <cmath>

namespace cells {
namespace {

constexpr int64_t kMicros = 1'000'000;
constexpr int64_t kDayMicros = 86'400 * kMicros;

// Fixed-width decimal digits at `at`, or -1.
int digits(std::string_view text, size_t at, size_t width) {
  // No sign is accepted, so -1 cannot be mistaken for a number that was read.
  if (at + width > text.size()) return -1;
  int value = 0;
  for (size_t i = at; i < at + width; ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  // The year is counted from March, so January and February belong to the year before and a leap
  // day falls at its end. 1970-01-01 becomes year 1969, with era 4, yoe 369, doy 306 and doe
  // 135080; 4 * 146097 + 135080 - 719468 is 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The local time at the start of `text`, and where it ends.
std::optional<int64_t> clock_time(std::string_view text, size_t& end) {
  std::optional<Day> date = day(text.substr(0, 10));
  // The length test must stand before the indexing, which reads up to position 16.
  if (!date || text.size() < 19 || text[10] != ' ' || text[13] != ':' || text[16] != ':') return {};
  int hours = digits(text, 11, 2), minutes = digits(text, 14, 2), seconds = digits(text, 17, 2);
  if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59 || seconds < 0 || seconds > 59) return {};
  int64_t micros = 0;
  end = 19;
  if (end < text.size() && text[end] == '.') {
    size_t start = ++end;
    int64_t scale = kMicros;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') {
      if (end - start == 6) return {};  // the server gives microseconds at most
      // The scale drops tenfold before each digit is added, so ".5" gives 500000 microseconds and
      // ".000123" gives 123.
      scale /= 10;
      micros += (text[end] - '0') * scale;
      ++end;
    }
    if (end == start) return {};
  }
  int64_t days = days_from_civil(date->year, date->month, date->day);
  return days * kDayMicros + ((hours * 60 + minutes) * 60 + seconds) * kMicros + micros;
}

}  // namespace

std::optional<int64_t> integer(std::string_view text) {
  int64_t value;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end must be the end of the text, or "12.5" would pass as 12. A number beyond int64 comes
  // back as an error and is refused too.
  if (error != std::errc() || end != text.data() + text.size()) return {};
  return value;
}

std::optional<double> real(std::string_view text) {
  double value;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return {};
  return value;
}

std::optional<double> exact_real(std::string_view text) {
  if (text == "NaN") return {};  // Decimal("NaN"): a value, not a missing one
  // Fewer than 16 characters hold at most 15 digits.
  if (text.size() < 16) return real(text);
  if (text == "Infinity" || text == "-Infinity") return real(text);
  // Zeros wait in pending_zeros until a later digit proves them significant. "1000000000000001"
  // counts 1, then 14 + 1, which makes 16 and is refused; "0.0012300000000000" counts only 3.
  size_t significant = 0, pending_zeros = 0;
  bool started = false, fraction = false;
  for (char c : text) {
    if (c == '-') continue;
    if (c == '.') {
      fraction = true;
      continue;
    }
    if (c < '0' || c > '9') return {};
    if (!started && c == '0') continue;  // leading zeros
    started = true;
    if (c == '0') {
      ++pending_zeros;  // trailing zeros of a fraction do not count
    } else {
      significant += pending_zeros + 1;
      pending_zeros = 0;
    }
  }
  // In a whole number the closing zeros do count: "1000000000000000" has 16 digits and is refused.
  if (!fraction) significant += pending_zeros;
  if (significant > 15) return {};
  std::optional<double> number = real(text);
  if (!number) return {};
  double size = std::fabs(*number);
  // Zero is let through by name, since it would fail the lower bound.
  if (*number == 0.0 || (size > 1e-300 && size < 1e300)) return number;
  return {};
}

std::optional<Day> day(std::string_view text) {
  // The exact length shuts out "infinity", a trailing " BC" and a year of five digits, and makes
  // the two index reads valid.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return {};
  int year = digits(text, 0, 4), month = digits(text, 5, 2), date = digits(text, 8, 2);
  if (year < 1 || month < 1 || month > 12 || date < 1 || date > 31) return {};
  return Day{year, month, date};
}

std::optional<int64_t> local_time(std::string_view text) {
  size_t end = 0;
  std::optional<int64_t> micros = clock_time(text, end);
  // Text left after the clock part, such as an offset, means this is not a plain local time.
  if (!micros || end != text.size()) return {};
  return micros;
}

std::optional<int64_t> instant(std::string_view text) {
  size_t end = 0;
  std::optional<int64_t> micros = clock_time(text, end);
  if (!micros || end + 3 > text.size()) return {};
  char sign = text[end];
  if (sign != '+' && sign != '-') return {};
  int hours = digits(text, end + 1, 2), minutes = 0;
  if (hours < 0) return {};
  end += 3;
  if (end < text.size()) {  // ":MM"; an offset of seconds is left to the driver
    if (text.size() != end + 3 || text[end] != ':') return {};
    minutes = digits(text, end + 1, 2);
    if (minutes < 0) return {};
  }
  int64_t offset = (hours * 60 + minutes) * 60 * kMicros;
  // A clock ahead of UTC shows a later time, so its offset is taken away: 12:00:00+05:45 is 06:15
  // UTC, and 12:00:00-03 is 15:00 UTC.
  return sign == '+' ? *micros - offset : *micros + offset;
}

}  // namespace cells
