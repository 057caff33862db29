// utils.library.imagestore: the built-in logo, a PNG file compiled into the module.
#include "python/module.h"
#include "python/values.h"
#include "shared/embedded.h"

namespace {

py::Object logo_bytes() {
  std::string_view png = qorva::embedded::file("logo.png");
  return py::Object(py::nb::bytes(png.data(), png.size()));
}

// The PNG file as one Base64 text (standard alphabet, no line breaks).
py::Object get_imagelog_base64() {
  py::Object encoded = py::call(py::attribute("base64", "b64encode"), {logo_bytes()});
  return py::call_method(encoded, "decode", {"ascii"});
}

// A new image object on every call, so a caller may change or close it freely.
py::Object get_imagelogo() {
  py::Object stream = py::call(py::attribute("io", "BytesIO"), {logo_bytes()});
  return py::call(py::attribute("PIL.Image", "open"), {stream});
}

}  // namespace

QORVA_MODULE(imagestore) {
  module.offer("get_imagelog_base64", &get_imagelog_base64, "The logo as a PNG file in Base64 text.");
  module.offer("get_imagelogo", &get_imagelogo, "The logo as a new Pillow image.");
}
