// Python's `with` and `try/except Exception`, as functions.
#pragma once
#include "python/function_ref.h"
#include "python/object.h"

namespace py {

// Enters `manager`, runs `body` with what __enter__ returned, and calls __exit__ with the
// exception if there was one; a C++ exception reaches __exit__ as a RuntimeError with its message
// and then goes on as itself (unless __exit__ swallows it, as it may a Python one). __exit__ may
// raise, which is why this is not a destructor.
void with(Handle manager, FunctionRef<void(Handle)> body);
void with(Handle manager, FunctionRef<void()> body);

// What went wrong inside a guarded body.
struct Failure {
  std::string type;     // e.g. "ValueError", or "std::exception"
  std::string message;  // str(exception)
  Object exception;     // the Python exception object, None for a C++ one
};

// Runs `body`; an Exception (and a C++ exception) goes to `on_error`. The framework's stop and
// rerun are BaseException, not Exception, and pass through, as do KeyboardInterrupt and SystemExit.
// Returns true when the body finished.
bool guard(FunctionRef<void()> body, FunctionRef<void(const Failure&)> on_error);

// Raises a Python exception of the given builtin kind from C++ ("ValueError", "RuntimeError", ...).
[[noreturn]] void raise(const char* kind, const std::string& message);

}  // namespace py
