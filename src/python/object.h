// The bridge's vocabulary: Python objects held by C++ and the values that cross over.
// Nothing outside src/python/ spells a nanobind name.
#pragma once
#include <nanobind/nanobind.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace py {
namespace nb = nanobind;

using Object = nb::object;
using Handle = nb::handle;
using Dict = nb::dict;
using List = nb::list;
using Tuple = nb::tuple;
using Error = nb::python_error;

// Any C++ value that has an obvious Python counterpart; lets facades take {"key", value} lists.
struct Value {
  Object object;
  Value() : object(nb::none()) {}
  Value(std::nullptr_t) : object(nb::none()) {}
  Value(Object o) : object(std::move(o)) {}
  Value(Handle h) : object(nb::borrow(h)) {}
  Value(bool b) : object(nb::bool_(b)) {}
  Value(int i) : object(nb::int_(i)) {}
  Value(long i) : object(nb::int_(i)) {}
  Value(long long i) : object(nb::int_(i)) {}
  Value(unsigned int i) : object(nb::int_(i)) {}
  Value(unsigned long i) : object(nb::int_(i)) {}
  Value(unsigned long long i) : object(nb::int_(i)) {}
  Value(double d) : object(nb::float_(d)) {}
  Value(const char* s) : object(s ? Object(nb::str(s)) : Object(nb::none())) {}
  Value(std::string_view s) : object(nb::str(s.data(), s.size())) {}
  Value(const std::string& s) : object(nb::str(s.data(), s.size())) {}
  Value(const std::vector<std::string>& items);
  Value(std::initializer_list<Value> items);  // a list
  template <class T>
  requires std::is_base_of_v<nb::handle, T> Value(const T& o) : object(nb::borrow(o)) {}
  template <class Policy>
  Value(const nb::detail::accessor<Policy>& a) : object(a) {}
};

// Keyword arguments in call order: {{"key", "save"}, {"on_click", callback}}.
using Kwargs = std::initializer_list<std::pair<const char*, Value>>;
using Args = std::initializer_list<Value>;

// Calls `function(*args, **kwargs)`; a Python exception arrives as py::Error.
Object call(Handle function, Args args = {}, Kwargs kwargs = {});
Object call(Handle function, const Tuple& args, const Dict& kwargs);
// Calls the attribute `name` of `target`.
Object call_method(Handle target, const char* name, Args args = {}, Kwargs kwargs = {});

// Imports a module by its dotted name (Python keeps it in sys.modules).
Object import(const char* name);
// `module.attribute`, e.g. attribute("streamlit", "session_state").
Object attribute(const char* module, const char* name);

Dict make_dict(Kwargs items);
Object none();

}  // namespace py
