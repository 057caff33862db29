/*
 * Builds the HTML and CSS of a metric card and draws both as a single markdown element. card_of
 * turns the Python arguments into a Card of finished text; each entry point then picks an image
 * margin, fills its own style sheet through fill and joins style and markup. The card's key ties
 * the two halves together: it goes into the sheet and also ends the class names of the markup, so
 * both must get the same one. Nothing is kept between calls.
 */
#include "codegen/metric.h"

#include <initializer_list>
#include <utility>

#include "platform/ui.h"
#include "python/values.h"
#include "shared/digest.h"
#include "shared/embedded.h"

namespace codegen {
namespace {

// Python's format(value, ""): what an f-string writes.
std::string formatted(py::Handle value) {
  // An empty format spec gives the same text as str() for plain values: 3.5 becomes "3.5" and None
  // becomes "None".
  return py::text(py::call(py::attribute("builtins", "format"), {value, ""}));
}

bool equals(py::Handle value, const char* text) {
  auto s = py::as_text(value);
  return s && *s == text;
}

// A negative delta shows red: "-", False, or a number below zero.
bool negative(py::Handle deltacolor) {
  PyObject* raw = deltacolor.ptr();
  if (equals(deltacolor, "-")) return true;
  // Must stay ahead of the number test, because Python's bool is a kind of int. False makes the
  // delta red, while the number 0 goes on to the comparison and does not.
  if (PyBool_Check(raw)) return raw == Py_False;
  if (PyLong_Check(raw) || PyFloat_Check(raw)) {
    int below = PyObject_RichCompareBool(raw, py::integer(0).ptr(), Py_LT);
    // A negative result means the comparison raised, so the pending Python error is passed on.
    if (below < 0) throw py::Error();
    return below == 1;
  }
  // Texts other than "-" end here, even "-5": they are not read as numbers and serve as the colour
  // itself.
  return false;
}

// The style sheet with its @name@ places filled in, in one pass.
std::string fill(std::string_view sheet,
                 std::initializer_list<std::pair<std::string_view, std::string_view>> values) {
  std::string out;
  size_t i = 0;
  while (i < sheet.size()) {
    size_t at = sheet.find('@', i);
    size_t close = at == std::string_view::npos ? at : sheet.find('@', at + 1);
    // With fewer than two "@" left no place can follow, and the rest is copied after the loop.
    if (close == std::string_view::npos) break;
    std::string_view token = sheet.substr(at + 1, close - at - 1);
    const std::pair<std::string_view, std::string_view>* found = nullptr;
    for (const auto& value : values)
      if (value.first == token) found = &value;
    out.append(sheet.substr(i, at - i));
    if (found) {
      // The value goes straight to the output and is not scanned again, so an "@" inside it stays
      // as it is.
      out.append(found->second);
      i = close + 1;
    } else {
      out.push_back('@');  // "@media" and the like
      // Steps over one "@" only. In "@media x { .a-@key@" the first pair encloses "media x { .a-",
      // which is no name; its closing "@" must still be free to open "@key@".
      i = at + 1;
    }
  }
  out.append(sheet.substr(i));
  return out;
}

struct Card {
  std::string key, label, value, bgcolor, delta_color, delta_line, left_image, right_image;
  bool right = false;
};

// A card drawn without a key gets one made from what it shows, so that its style rules are its
// own: cards that differ in anything have different keys, alike cards may share theirs.
std::string key_of(std::initializer_list<std::string> parts) {
  std::string whole;
  // The separator after each part keeps ("ab", "c") and ("a", "bc") from giving the same whole.
  for (const std::string& part : parts) whole += part + '\x1f';
  return "card" + digest::of(whole);
}

Card card_of(py::Handle label, py::Handle value, py::Handle bgcolor, py::Handle delta, py::Handle deltacolor,
             py::Handle key, py::Handle img, py::Handle imgdirection) {
  Card card;
  card.key = key.is_none() ? std::string() : formatted(key);
  card.label = formatted(label);
  card.value = formatted(value);
  card.bgcolor = formatted(bgcolor);
  if (card.key.empty())
    card.key = key_of({card.label, card.value, card.bgcolor, formatted(delta), formatted(deltacolor),
                       formatted(img), formatted(imgdirection)});
  // Stays blue whenever delta is falsy, whatever deltacolor says. The <br> then stands in for the
  // missing text.
  card.delta_color = "blue";
  if (py::truth(delta)) {
    card.delta_color = negative(deltacolor) ? "red" : formatted(deltacolor);
    card.delta_line = "<div class=\"delta-" + card.key + "\">" + formatted(delta) + "</div>";
  } else {
    card.delta_line = "<div class=\"delta-" + card.key + "\"><br></div>";
  }
  if (py::truth(img)) {
    std::string image = "<img src=\"" + formatted(img) + "\" />";
    // An image is placed for "left" or "right" only; any other direction draws none.
    if (equals(imgdirection, "left")) card.left_image = image;
    if (equals(imgdirection, "right")) {
      card.right_image = image;
      card.right = true;
    }
  }
  return card;
}

py::Object draw(const std::string& html) {
  // Without this flag Streamlit would show the tags as text.
  return ui::element("markdown", {html}, {{"unsafe_allow_html", true}});
}

}  // namespace

py::Object st_metric(py::Object label, py::Object value, py::Object bgcolor, py::Object delta,
                     py::Object deltacolor, py::Object key, py::Object img, py::Object imgdirection) {
  Card c = card_of(label, value, bgcolor, delta, deltacolor, key, img, imgdirection);
  std::string margin = c.right ? "margin-left: 5px; margin-right:0px;" : "margin-right: 4px;";
  std::string style = fill(
      qorva::embedded::file("metric.css"),
      {{"key", c.key}, {"bgcolor", c.bgcolor}, {"image_margin", margin}, {"delta_color", c.delta_color}});
  const std::string& k = c.key;
  std::string html = "\n    <style>\n" + style + "    </style>\n\n";
  html += "    <div class=\"responsive-control-" + k + "\">" + c.left_image + "\n";
  html += "        <div class=\"text-container-" + k + "\">\n";
  html += "            <div class=\"title-" + k + "\">" + c.label + "</div>\n";
  html += "            <div class=\"value-" + k + "\">" + c.value + "</div>\n";
  html += "            " + c.delta_line + "\n";
  html += "        </div>\n";
  html += "        " + c.right_image + "\n";
  html += "    </div>\n    ";
  return draw(html);
}

py::Object st_metric_old(py::Object label, py::Object value, py::Object bgcolor, py::Object delta,
                         py::Object deltacolor, py::Object key, py::Object img, py::Object imgdirection) {
  Card c = card_of(label, value, bgcolor, delta, deltacolor, key, img, imgdirection);
  std::string margin = c.right ? "margin-left: 10px; margin-right:0px;" : "margin-right: 10px;";
  std::string style = fill(
      qorva::embedded::file("metric_old.css"),
      {{"key", c.key}, {"bgcolor", c.bgcolor}, {"image_margin", margin}, {"delta_color", c.delta_color}});
  const std::string& k = c.key;
  std::string html = "<style>\n" + style + "    </style>\n\n";
  html += "<div class=\"responsive-control-" + k + "\">" + c.left_image + "\n";
  html += "    <div class=\"text-container-" + k + "\">\n";
  html += "        <div class=\"title-" + k + "\">" + c.label + "</div>\n";
  html += "        <div class=\"value-" + k + "\">" + c.value + "</div>" + c.delta_line + "\n";
  html += "    </div>" + c.right_image + "\n";
  html += "</div>\n     ";
  return draw(html);
}

}  // namespace codegen
