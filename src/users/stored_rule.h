// The user page's rule applied at the moment of a write, to the accounts as stored: a grid row
// or a session user may be older than another administrator's change.
#pragma once
#include <optional>
#include <string>

#include "platform/db.h"
#include "python/function_ref.h"
#include "python/object.h"
#include "users/rules.h"

namespace users {

// The refusal of a write on `target` (none: a new account) by the session user, both accounts
// read in `db`'s transaction and locked until it ends; empty when the rule lets it through.
std::optional<std::string> stored_refusal(const db::Db& db, std::optional<long long> target,
                                          rules::Write what, std::string_view new_type = {});

// Runs `write` in one transaction when the rule lets it through, else shows the refusal. True
// when written.
bool checked_write(long long target, rules::Write what, py::FunctionRef<void(db::Db&)> write);

// The record form's check: `mode` "CREATION", "UPDATE" or "DELETE"; raises the refusal.
void check_record_write(py::Object mode, py::Object values, py::Object where);

}  // namespace users
