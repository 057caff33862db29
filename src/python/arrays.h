// Arrays that Python made (numpy's), filled from C++ through the buffer protocol, and the cells
// put into arrays of objects.
#pragma once
#include "python/object.h"

namespace py {

// The memory of an array of `count` items of `item_size` bytes, writable, held for a scope.
// Raises TypeError when the object is not such an array.
class ArrayMemory {
 public:
  ArrayMemory(Handle array, size_t item_size, size_t count);
  ~ArrayMemory();
  ArrayMemory(const ArrayMemory&) = delete;
  ArrayMemory& operator=(const ArrayMemory&) = delete;

  template <class T>
  T* items() {
    return static_cast<T*>(view_.buf);
  }

 private:
  Py_buffer view_{};
};

// An array of Python objects (dtype object), its cells replaced one at a time.
class ObjectCells {
 public:
  ObjectCells(Handle array, size_t count) : memory_(array, sizeof(PyObject*), count) {}
  // Takes the reference; the cell's former value is released.
  void put(size_t at, Object value);

 private:
  ArrayMemory memory_;
};

// datetime.date values, made through the datetime module's C interface.
class Dates {
 public:
  Dates();
  Object make(int year, int month, int day) const;

 private:
  const void* api_;
};

// A str of UTF-8 bytes; raises UnicodeDecodeError for bytes that are not.
Object utf8(const char* data, size_t size);

}  // namespace py
