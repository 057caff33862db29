// What a request says, read as plain values: the test-mode switch, the chat users setting and
// the query string in its text form.
#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "python/object.h"

namespace viewer {

// `value == True` and `value == False` as Python compares (1 and 0 count, texts do not).
bool equals_true(py::Handle value);
bool equals_false(py::Handle value);

// Whether a run_test_mode value switches test mode on: every value but the empty text,
// "false" in any case and "0" (and, for values that are no text, their truth).
bool asks_test_mode(py::Handle value);

// The user ids of the sys_users_ia setting ("3, 7"); pieces that are no integer are skipped.
std::vector<long long> chat_users(std::string_view setting);

// "a=1&b=2" as (key, value) pairs in order. The value is the text between the first "=" and a
// second one; a piece without "=" is a key with an empty value; empty pieces are skipped.
std::vector<std::pair<std::string, std::string>> query_pairs(std::string_view text);

}  // namespace viewer
