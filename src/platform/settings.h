// The parameter store: text settings under text keys.
#pragma once
#include "platform/db.h"
#include "python/object.h"
#include "python/values.h"

namespace settings {

// The stored text, or `fallback` when the key has no row or an empty value.
std::string text(std::string_view key, std::string_view fallback = "");
// The stored value as the store gives it, or `fallback` unchanged.
py::Object raw(std::string_view key, py::Value fallback = {});
long long integer(std::string_view key, long long fallback);  // fallback when absent or not a number
void set(std::string_view key, py::Value value);              // None clears

// A small read on db's connection (an access check): the driver's own values, with no frame
// and no transaction of its own (inside a transaction() it runs on that transaction's
// connection). A page run that has not read its settings yet reads them in the same round
// trip, so the access check that opens every run costs no round trip of its own.
py::Rows lookup_with_settings(const db::Db& db, std::string_view sql, const db::Binds& binds = {});

}  // namespace settings
