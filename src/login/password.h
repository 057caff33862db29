// How every password of the system is stored and checked.
#pragma once
#include <string>
#include <string_view>

namespace password {

// "pbkdf2_sha256$<iterations>$<salt>$<key>", salt and key in Base64: PBKDF2 with HMAC-SHA256
// over the UTF-8 bytes, a fresh random salt on every call. Never 32 hexadecimal digits.
std::string hash(std::string_view password);

// True when `password` matches the stored form. Exactly 32 hexadecimal digits is the older,
// unsalted form: the lowercase MD5 digest. An empty stored value matches nothing; so does a
// stored text of neither form.
bool check(std::string_view password, std::string_view stored);

// Costs what `check` costs against a stored form of the current kind, and matches nothing: what
// a login that finds no account pays, so the time tells no logins apart.
void check_none(std::string_view password);

}  // namespace password
