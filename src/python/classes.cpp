/*
 * Gives C++ code Python's attribute, item, type and container operations, and builds Python
 * classes at run time. Class makes an empty type by calling type(), binds it in its module, and
 * then takes methods and attributes one by one through set. Python failures leave these functions
 * as C++ exceptions.
 */
#include "python/classes.h"

#include "python/control.h"
#include "python/values.h"

namespace py {

Object get(Handle object, const char* name) { return object.attr(name); }

Object get(Handle object, const char* name, Value fallback) {
  return nb::getattr(object, name, fallback.object);
}

void set(Handle object, const char* name, Value value) { nb::setattr(object, name, value.object); }

bool has(Handle object, const char* name) { return nb::hasattr(object, name); }

size_t length(Handle object) { return nb::len(object); }

bool is_list(Handle object) { return PyList_Check(object.ptr()); }

bool is_dict(Handle object) { return PyDict_Check(object.ptr()); }

bool is_instance(Handle object, Handle type) {
  // The check can run a type's own __instancecheck__, so besides 0 and 1 it can give -1 with an
  // exception set.
  int result = PyObject_IsInstance(object.ptr(), type.ptr());
  if (result < 0) throw Error();
  return result == 1;
}

Object type_of(Handle object) { return nb::borrow(object.type()); }

namespace {
Tuple packed(Args items) {
  PyObject* tuple = PyTuple_New(static_cast<Py_ssize_t>(items.size()));
  if (!tuple) throw Error();
  Py_ssize_t i = 0;
  // PyTuple_SET_ITEM takes over a reference, so one is added for the tuple and the Value keeps its
  // own.
  for (const Value& item : items) PyTuple_SET_ITEM(tuple, i++, item.object.inc_ref().ptr());
  return nb::steal<Tuple>(tuple);
}
}  // namespace

Object tuple(Args items) { return packed(items); }

Object call_with(Handle function, Args args, const Dict& kwargs) {
  return call(function, packed(args), kwargs);
}

Dict as_dict(Handle object) {
  // Subclasses of dict pass too. Writes to the result reach the caller's dict, whereas dict_of
  // gives a new one.
  if (!PyDict_Check(object.ptr())) raise("TypeError", "expected a dict, got " + py::type_name(object));
  return nb::borrow<Dict>(object);
}

List list_of(Handle values) {
  PyObject* list = PySequence_List(values.ptr());
  if (!list) throw Error();
  return nb::steal<List>(list);
}

Tuple tuple_of(Handle values) {
  PyObject* tuple = PySequence_Tuple(values.ptr());
  if (!tuple) throw Error();
  return nb::steal<Tuple>(tuple);
}

Dict dict_of(Handle values) { return nb::borrow<Dict>(call(attribute("builtins", "dict"), {values})); }

Object item(Handle object, Value key) { return object[key.object]; }

void set_item(Handle object, Value key, Value value) { object[key.object] = value.object; }

Class::Class(Module& module, const char* name, const char* doc) {
  Dict body;
  // Without this entry type() would take __module__ from whichever Python frame happens to be
  // running.
  body["__module__"] = module.globals()["__name__"];
  body["__doc__"] = str(doc ? doc : "");
  type_ =
      call(attribute("builtins", "type"), {str(name), nb::make_tuple(attribute("builtins", "object")), body});
  module.set(name, type_);
}

void Class::set(const char* name, Value value) { nb::setattr(type_, name, value.object); }

}  // namespace py
