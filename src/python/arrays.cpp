/*
 * Wraps CPython calls so that a failing one throws Error with the Python exception already set.
 * ArrayMemory holds a buffer view for its lifetime. ObjectCells swaps object pointers through such
 * a view, while Dates and utf8 make new Python values.
 */
#include "python/arrays.h"

// The header defines a table pointer of its own, unused here: Dates keeps the table it imports.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-variable"
#include <datetime.h>
#pragma GCC diagnostic pop

namespace py {

ArrayMemory::ArrayMemory(Handle array, size_t item_size, size_t count) {
  if (PyObject_GetBuffer(array.ptr(), &view_, PyBUF_WRITABLE | PyBUF_C_CONTIGUOUS) != 0) throw Error();
  if (static_cast<size_t>(view_.itemsize) != item_size ||
      static_cast<size_t>(view_.len) != item_size * count) {
    // The destructor does not run for a constructor that throws, so the view is released here.
    PyBuffer_Release(&view_);
    PyErr_SetString(PyExc_TypeError, "array of the wrong size");
    throw Error();
  }
}

ArrayMemory::~ArrayMemory() { PyBuffer_Release(&view_); }

void ObjectCells::put(size_t at, Object value) {
  PyObject** cells = memory_.items<PyObject*>();
  // The new value is in place before the former one is released, because that release can run
  // Python code that reads the array. A cell may hold null, hence Py_XDECREF.
  PyObject* former = cells[at];
  cells[at] = value.release().ptr();
  Py_XDECREF(former);
}

Dates::Dates() : api_(PyCapsule_Import(PyDateTime_CAPSULE_NAME, 0)) {
  if (!api_) throw Error();
}

Object Dates::make(int year, int month, int day) const {
  auto* api = static_cast<const PyDateTime_CAPI*>(api_);
  PyObject* made = api->Date_FromDate(year, month, day, api->DateType);
  if (!made) throw Error();
  return nb::steal(made);
}

Object utf8(const char* data, size_t size) {
  PyObject* made = PyUnicode_DecodeUTF8(data, static_cast<Py_ssize_t>(size), "strict");
  if (!made) throw Error();
  return nb::steal(made);
}

}  // namespace py
