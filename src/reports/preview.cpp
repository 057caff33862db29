// Page images of a printed report, with pypdfium2. pdfium is not thread-safe, and pages of
// several sessions render at once: every use holds the module's one lock (a threading.Lock,
// which gives up the interpreter while it waits).
#include "python/classes.h"
#include "python/control.h"
#include "python/values.h"
#include "reports/engine.h"

namespace reports {
namespace {

template <class Body>
auto with_document(py::Handle pdf, Body body) {
  py::Object lock = py::attribute("utils.library.reportengine", "_pdfium_lock");
  decltype(body(py::Handle())) result{};
  py::with(lock, [&] {
    py::Object document = py::call(py::attribute("pypdfium2", "PdfDocument"), {pdf});
    try {
      result = body(document);
    } catch (...) {
      py::call_method(document, "close");
      throw;
    }
    py::call_method(document, "close");
  });
  return result;
}

}  // namespace

long long page_count(py::Handle pdf) {
  return with_document(pdf, [](py::Handle document) { return static_cast<long long>(py::length(document)); });
}

py::Object page_image(py::Handle pdf, long long index, double scale) {
  return with_document(pdf, [&](py::Handle document) {
    py::Object page = py::item(document, index);
    py::Object bitmap = py::call_method(page, "render", {}, {{"scale", scale}});
    // The image shares the bitmap's memory: a copy outlives the bitmap.
    py::Object image = py::call_method(py::call_method(bitmap, "to_pil"), "copy");
    py::call_method(bitmap, "close");
    py::call_method(page, "close");
    return image;
  });
}

}  // namespace reports
