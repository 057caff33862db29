#include "python/control.h"

#include <exception>

#include "python/values.h"

namespace py {
namespace {

// Calls __exit__ with the active exception; true when the manager swallowed it.
bool exit_with(Handle exit, const Error& error) {
  Handle value = error.value();
  Object traceback = nb::borrow(value).attr("__traceback__");
  return truth(call(exit, {error.type(), value, traceback}));
}

// The C++ exception being handled, as the Python exception __exit__ is told of: a manager must
// see that its block failed (a transaction rolls back), whatever language the failure is in.
Object as_python_exception() {
  std::string message = "C++ exception";
  try {
    throw;
  } catch (const std::exception& error) {
    message = error.what();
  } catch (...) {
  }
  return call(attribute("builtins", "RuntimeError"), {message});
}

}  // namespace

void with(Handle manager, FunctionRef<void(Handle)> body) {
  Object exit = manager.attr("__exit__");
  Object entered = call(manager.attr("__enter__"));
  try {
    body(entered);
  } catch (Error& error) {
    if (!exit_with(exit, error)) throw;
    return;
  } catch (...) {
    Object exception = as_python_exception();
    Object kind = nb::borrow(reinterpret_cast<PyObject*>(Py_TYPE(exception.ptr())));
    if (truth(call(exit, {kind, exception, none()}))) return;
    throw;
  }
  call(exit, {none(), none(), none()});
}

void with(Handle manager, FunctionRef<void()> body) {
  with(manager, [&](Handle) { body(); });
}

bool guard(FunctionRef<void()> body, FunctionRef<void(const Failure&)> on_error) {
  try {
    body();
    return true;
  } catch (Error& error) {
    if (!error.matches(PyExc_Exception)) throw;
    Failure failure{py::type_name(error.value()), py::text(error.value()), nb::borrow(error.value())};
    on_error(failure);
  } catch (const std::exception& error) {
    on_error(Failure{"std::exception", error.what(), none()});
  }
  return false;
}

void raise(const char* kind, const std::string& message) {
  Object type = attribute("builtins", kind);
  PyErr_SetString(type.ptr(), message.c_str());
  throw Error();
}

}  // namespace py
