/*
 * Passes encryption and decryption to the Python module utils.library.crypt, either with the
 * caller's key or with no key argument at all.
 */
#include "platform/cipher.h"

#include "python/values.h"

namespace cipher {
namespace {
py::Object crypt(const char* name) { return py::attribute("utils.library.crypt", name); }
}  // namespace

py::Object code_key() { return py::call(crypt("string_to_32_bytes"), {py::call(crypt("code_key"))}); }

std::string encrypt(std::string_view text, py::Handle key) {
  return py::text(py::call(crypt("encrypt_string"), {text, key}));
}

// The key has to be the one the token was encrypted with.
std::string decrypt(std::string_view token, py::Handle key) {
  return py::text(py::call(crypt("decrypt_string"), {token, key}));
}

std::string encrypt_for_package(std::string_view text) {
  return py::text(py::call(crypt("encrypt_string"), {text}));
}

std::string decrypt_package(std::string_view token) {
  return py::text(py::call(crypt("decrypt_string"), {token}));
}

}  // namespace cipher
