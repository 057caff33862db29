/*
 * Builds Python lists, tuples and dicts from C++ values and runs Python calls with them; both the
 * initializer-list call and call_method end in the Tuple/Dict overload of call, where a null
 * result becomes a thrown Error.
 */
#include "python/object.h"

namespace py {

Value::Value(const std::vector<std::string>& items) {
  List list;
  for (const std::string& item : items) list.append(nb::str(item.data(), item.size()));
  object = std::move(list);
}

Value::Value(std::initializer_list<Value> items) {
  List list;
  for (const Value& item : items) list.append(item.object);
  object = std::move(list);
}

Dict make_dict(Kwargs items) {
  Dict dict;
  // A repeated key keeps its last value.
  for (const auto& [key, value] : items) dict[key] = value.object;
  return dict;
}

Object call(Handle function, const Tuple& args, const Dict& kwargs) {
  PyObject* result = PyObject_Call(function.ptr(), args.ptr(), kwargs.size() ? kwargs.ptr() : nullptr);
  if (!result) throw Error();
  return nb::steal(result);
}

Object call(Handle function, Args args, Kwargs kwargs) {
  PyObject* tuple = PyTuple_New(static_cast<Py_ssize_t>(args.size()));
  if (!tuple) throw Error();
  Py_ssize_t i = 0;
  // PyTuple_SET_ITEM takes over a reference, so each argument needs inc_ref first; without it the
  // tuple and the Value would both release the same one.
  for (const Value& arg : args) PyTuple_SET_ITEM(tuple, i++, arg.object.inc_ref().ptr());
  return call(function, nb::steal<Tuple>(tuple), make_dict(kwargs));
}

Object call_method(Handle target, const char* name, Args args, Kwargs kwargs) {
  return call(target.attr(name), args, kwargs);
}

Object import(const char* name) { return nb::module_::import_(name); }

Object attribute(const char* module, const char* name) { return import(module).attr(name); }

Object none() { return nb::none(); }

}  // namespace py
