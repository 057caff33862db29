// The cipher module, and the installation's key for stored code.
#pragma once
#include "python/object.h"

namespace cipher {

py::Object code_key();  // string_to_32_bytes of the installation secret
std::string encrypt(std::string_view text, py::Handle key);
std::string decrypt(std::string_view token, py::Handle key);
// The one-argument forms: the package key.
std::string encrypt_for_package(std::string_view text);
std::string decrypt_package(std::string_view token);

}  // namespace cipher
