#include "python/classes.h"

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

Object tuple(Args items) {
  List list;
  for (const Value& item : items) list.append(item.object);
  return nb::tuple(list);
}

Object item(Handle object, Value key) { return object[key.object]; }

void set_item(Handle object, Value key, Value value) { object[key.object] = value.object; }

Class::Class(Module& module, const char* name, const char* doc) {
  Dict body;
  body["__module__"] = module.globals()["__name__"];
  body["__doc__"] = str(doc ? doc : "");
  type_ = call(attribute("builtins", "type"), {str(name), nb::make_tuple(attribute("builtins", "object")), body});
  module.set(name, type_);
}

void Class::set(const char* name, Value value) { nb::setattr(type_, name, value.object); }

}  // namespace py
