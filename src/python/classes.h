// Classes defined from C++ whose instances are ordinary Python objects: their state lives in
// the instance dictionary, where pages read and replace it and the garbage collector sees it.
// The methods are C++ functions that take the instance as their first parameter.
#pragma once
#include <nanobind/stl/string.h>

#include "python/module.h"

namespace py {

// A function's *args and **kwargs, for callables (see py::callable) that take any arguments.
using VarArgs = nb::args;
using VarKwargs = nb::kwargs;

// The attributes of any object, by name.
Object get(Handle object, const char* name);
Object get(Handle object, const char* name, Value fallback);  // fallback when absent
void set(Handle object, const char* name, Value value);
bool has(Handle object, const char* name);
size_t length(Handle object);  // len(object)
bool is_list(Handle object);
bool is_dict(Handle object);
bool is_instance(Handle object, Handle type);  // isinstance(object, type)
Object type_of(Handle object);                 // type(object)
// A tuple of plain values, e.g. JSON separators.
Object tuple(Args items);
// function(*args, **kwargs) with keyword names known only at run time.
Object call_with(Handle function, Args args, const Dict& kwargs);
// A dict object seen as a Dict (no copy); raises TypeError when it is not one.
Dict as_dict(Handle object);
// New containers from any iterable, as list(values), tuple(values) and dict(values) make them.
List list_of(Handle values);
Tuple tuple_of(Handle values);
Dict dict_of(Handle values);
// object[key] and object[key] = value.
Object item(Handle object, Value key);
void set_item(Handle object, Value key, Value value);

class Class {
 public:
  // Defines `name` in the module (a plain Python class, base object).
  Class(Module& module, const char* name, const char* doc);

  // method("setForm", &set_form, "doc", arg("pydantic_class")): `function(self, ...)`; every
  // parameter after self accepts None.
  template <class R, class... A, class... P>
  void method(const char* name, R (*function)(Handle, A...), const char* doc, P... params) {
    static_assert(sizeof...(P) == sizeof...(A), "name every parameter after self");
    set(name, nb::cpp_function(function, nb::is_method(), nb::name(name), nb::scope(type_), doc,
                               detail::nb_arg(params)...));
  }
  // A class attribute: a wrapped function (a descriptor) or a plain value.
  void set(const char* name, Value value);
  Object type() const { return type_; }

 private:
  Object type_;
};

}  // namespace py
