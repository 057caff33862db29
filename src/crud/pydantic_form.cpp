// The record form component: one input per field of a pydantic model, filled from an instance
// that need not be valid, and one submit button. On submit it gives a validated instance, or
// shows what is wrong under each field and gives None. A blank input is None: it is never
// replaced by a default, "now" or today.
#include <map>
#include <set>

#include "crud.h"
#include "platform/session.h"
#include "platform/ui.h"
#include "python/control.h"

namespace crud {
namespace {

enum class Kind { text, email, boolean, integer, decimal, date, time, datetime, choice };

struct KnownType {
  const char* module;
  const char* name;
  Kind kind;
};
constexpr KnownType kKnownTypes[] = {
    {"builtins", "bool", Kind::boolean},      {"builtins", "int", Kind::integer},
    {"builtins", "float", Kind::decimal},     {"decimal", "Decimal", Kind::decimal},
    {"builtins", "str", Kind::text},          {"pydantic", "EmailStr", Kind::email},
    {"datetime", "datetime", Kind::datetime}, {"datetime", "date", Kind::date},
    {"datetime", "time", Kind::time},
};

struct FieldType {
  Kind kind = Kind::text;
  Object options;  // the values of a Literal
  bool exact = false;  // a decimal that keeps every digit: typed as text, never through a float
};

bool same(Handle a, Handle b) { return a.ptr() == b.ptr(); }
bool equals(Handle a, Handle b) { return py::truth(py::call(py::attribute("operator", "eq"), {a, b})); }
bool is_instance(Handle value, const char* module, const char* name) {
  return py::is_instance(value, py::attribute(module, name));
}

FieldType field_type(Handle annotation) {
  Object origin = py::call(py::attribute("typing", "get_origin"), {annotation});
  Object args = py::call(py::attribute("typing", "get_args"), {annotation});
  if (same(origin, py::attribute("typing", "Annotated"))) return field_type(py::item(args, 0));
  if (same(origin, py::attribute("typing", "Union")) || same(origin, py::attribute("types", "UnionType"))) {
    py::List present;
    for (Handle arg : args)
      if (!same(arg, py::attribute("types", "NoneType"))) present.append(arg);
    return py::length(present) == 1 ? field_type(py::item(present, 0)) : FieldType{};
  }
  if (same(origin, py::attribute("typing", "Literal"))) return {Kind::choice, py::list_of(args)};
  for (const KnownType& known : kKnownTypes)
    if (same(annotation, py::attribute(known.module, known.name))) return {known.kind, Object()};
  return {};
}

// Whether the annotation is Decimal, or an optional or annotated one.
bool is_decimal(Handle annotation) {
  Object origin = py::call(py::attribute("typing", "get_origin"), {annotation});
  if (origin.is_none()) return same(annotation, py::attribute("decimal", "Decimal"));
  for (Handle arg : py::call(py::attribute("typing", "get_args"), {annotation}))
    if (is_decimal(arg)) return true;
  return false;
}

// `convert(value)`, or None when it raises.
Object attempt(Handle function, Handle value) {
  Object result = py::none();
  py::guard([&] { result = py::call(function, {value}); }, [&](const py::Failure&) { result = py::none(); });
  return result;
}

// PostgreSQL's 'infinity' and '-infinity' dates, and time stamps past the year 9999: shown and
// typed as text.
bool infinite(Handle value) {
  return py::truth(py::call(py::attribute("utils.library.db_values", "beyond_datetime"), {value}));
}

// The time inputs step by minutes and give back what they show: seconds are not shown. An input
// left as it was keeps the stored value, seconds included.
Object to_the_minute(Handle value) {
  if (value.is_none()) return py::none();
  return py::call_method(value, "replace", {}, {{"second", 0}, {"microsecond", 0}});
}

// The largest whole number a number input holds exactly (the browser's safe integer).
constexpr long long largest_exact = 9007199254740991LL;

// A whole number beyond what a number input holds: it is shown and typed as text.
bool beyond_number_input(Handle value) {
  if (!is_instance(value, "builtins", "int") || is_instance(value, "builtins", "bool")) return false;
  Object magnitude = py::call(py::attribute("builtins", "abs"), {value});
  return py::truth(py::call(py::attribute("operator", "gt"), {magnitude, largest_exact}));
}

// The stored value as a whole number, or None when it is none.
Object whole_number(Handle current) {
  if (current.is_none() || is_instance(current, "builtins", "bool")) return py::none();
  if (is_instance(current, "builtins", "int")) return py::Value(current).object;
  if (is_instance(current, "numbers", "Real")) {
    Object whole = attempt(py::attribute("builtins", "int"), current);
    return !whole.is_none() && equals(whole, current) ? whole : py::none();
  }
  return py::as_text(current) ? attempt(py::attribute("builtins", "int"), current) : py::none();
}

// The stored value as the input of its kind can show it; None when it cannot.
Object shown_value(const FieldType& type, Handle current) {
  bool missing = current.is_none();
  switch (type.kind) {
    case Kind::text:
    case Kind::email:
      return missing                ? py::str("")
             : py::as_text(current) ? Object(py::Value(current).object)
                                    : py::str(py::text(current));
    case Kind::boolean:
      if (missing) return py::Value(false).object;
      if (py::as_text(current)) {
        std::string t = py::text(current);
        return py::Value(t == "true" || t == "True" || t == "t" || t == "1").object;
      }
      return py::Value(py::truth(current)).object;
    case Kind::integer: {
      Object whole = whole_number(current);
      return beyond_number_input(whole) ? py::str(py::text(whole)) : whole;
    }
    case Kind::decimal: {
      if (type.exact) return missing ? py::str("") : py::str(py::text(current));
      if (missing || is_instance(current, "builtins", "bool")) return py::none();
      // A decimal the loader kept as one has more digits than a number input holds.
      if (is_instance(current, "decimal", "Decimal")) return py::str(py::text(current));
      Object number = attempt(py::attribute("builtins", "float"), current);
      // An infinity (or a NaN) is beyond what a number input holds: it is shown and typed as text.
      bool finite = number.is_none() || py::truth(py::call(py::attribute("math", "isfinite"), {number}));
      return finite ? number : py::str(py::text(number));
    }
    case Kind::date:
      if (missing) return py::none();
      if (infinite(current)) return py::str(py::text(current));
      if (is_instance(current, "datetime", "datetime")) return py::call_method(current, "date");
      if (is_instance(current, "datetime", "date")) return py::Value(current).object;
      return py::as_text(current) ? attempt(py::attribute("datetime", "date").attr("fromisoformat"), current)
                                  : py::none();
    case Kind::time: {
      if (missing) return py::none();
      Object time = is_instance(current, "datetime", "time")       ? py::Value(current).object
                    : is_instance(current, "datetime", "datetime") ? py::call_method(current, "time")
                    : py::as_text(current)
                        ? attempt(py::attribute("datetime", "time").attr("fromisoformat"), current)
                        : py::none();
      return to_the_minute(time);
    }
    case Kind::datetime:
      if (missing) return py::none();
      if (infinite(current))
        return py::str(py::text(py::call_method(current, "isoformat", {}, {{"sep", " "}})));
      // A zoned time stamp shows its wall time in its own zone, which an edit then keeps.
      if (is_instance(current, "datetime", "datetime")) {
        Object plain = py::has(current, "to_pydatetime") ? py::call_method(current, "to_pydatetime")
                                                         : py::Value(current).object;
        return to_the_minute(py::call_method(plain, "replace", {}, {{"tzinfo", nullptr}}));
      }
      if (is_instance(current, "datetime", "date"))
        return py::call(py::attribute("datetime", "datetime").attr("combine"),
                        {current, py::call(py::attribute("datetime", "time"))});
      return py::as_text(current) ? to_the_minute(attempt(
                                        py::attribute("datetime", "datetime").attr("fromisoformat"), current))
                                  : py::none();
    case Kind::choice:
      return py::truth(py::call_method(type.options, "__contains__", {current})) ? py::Value(current).object
                                                                                 : py::none();
  }
  return py::none();
}

Object date_of(int year, int month, int day) {
  return py::call(py::attribute("datetime", "date"), {year, month, day});
}
Object moment_of(int year, int month, int day, int hour, int minute) {
  return py::call(py::attribute("datetime", "datetime"), {year, month, day, hour, minute});
}

// The earlier of two dates (or moments), the later one; a missing value gives the other.
Object earlier(Handle limit, Handle value) {
  return value.is_none() ? py::Value(limit).object : py::call(py::attribute("builtins", "min"), {limit, value});
}
Object later(Handle limit, Handle value) {
  return value.is_none() ? py::Value(limit).object : py::call(py::attribute("builtins", "max"), {limit, value});
}

// The text input that takes the place of a number (or date) input for a value beyond what one
// holds.
Object text_in_place_of_number(const std::string& label, Handle shown, const std::string& key, bool readonly,
                               Handle help) {
  return ui::element("text_input", {label},
                     {{"value", shown}, {"key", key}, {"disabled", readonly}, {"help", help}});
}

Object draw_input(const FieldType& type, const std::string& label, Handle shown, const std::string& key,
                  bool readonly, Handle help) {
  switch (type.kind) {
    case Kind::text:
    case Kind::email:
      return ui::element("text_input", {label},
                         {{"value", shown}, {"key", key}, {"disabled", readonly}, {"help", help}});
    case Kind::boolean:
      return ui::element("checkbox", {label},
                         {{"value", shown}, {"key", key}, {"disabled", readonly}, {"help", help}});
    case Kind::integer:
      if (py::as_text(shown))  // beyond what a number input holds
        return text_in_place_of_number(label, shown, key, readonly, help);
      return ui::element(
          "number_input", {label},
          {{"value", shown}, {"step", 1}, {"key", key}, {"disabled", readonly}, {"help", help}});
    case Kind::decimal:
      if (py::as_text(shown)) return text_in_place_of_number(label, shown, key, readonly, help);
      // "%g" without a precision shows the browser's shortest text of the number: every digit
      // the float holds, where the framework's default shows two decimals.
      return ui::element("number_input", {label},
                         {{"value", shown}, {"format", "%g"}, {"key", key}, {"disabled", readonly}, {"help", help}});
    case Kind::date:
      if (py::as_text(shown)) return text_in_place_of_number(label, shown, key, readonly, help);
      return ui::element("date_input", {label},
                         {{"value", shown},
                          {"min_value", earlier(date_of(1900, 1, 1), shown)},
                          {"max_value", later(date_of(2100, 12, 31), shown)},
                          {"format", "DD/MM/YYYY"},
                          {"key", key},
                          {"disabled", readonly},
                          {"help", help}});
    case Kind::time:
      return ui::element(
          "time_input", {label},
          {{"value", shown}, {"step", 60}, {"key", key}, {"disabled", readonly}, {"help", help}});
    case Kind::datetime:
      if (py::as_text(shown)) return text_in_place_of_number(label, shown, key, readonly, help);
      return ui::element("datetime_input", {label},
                         {{"value", shown},
                          {"min_value", earlier(moment_of(1900, 1, 1, 0, 0), shown)},
                          {"max_value", later(moment_of(2100, 12, 31, 23, 59), shown)},
                          {"format", "DD/MM/YYYY"},
                          {"step", 60},
                          {"key", key},
                          {"disabled", readonly},
                          {"help", help}});
    case Kind::choice: {
      Object index = py::call_method(type.options, "__contains__", {shown});
      Object position = py::truth(index) ? py::call_method(type.options, "index", {shown}) : py::none();
      return ui::selectbox(label, type.options,
                           {{"index", position},
                            {"format_func", py::attribute("builtins", "str")},
                            {"key", key},
                            {"disabled", readonly},
                            {"help", help}});
    }
  }
  return py::none();
}

struct Input {
  std::string name;
  Kind kind;
  Object current;  // as the instance holds it
  Object shown;    // as the input was filled
  Object value;    // as the input gives it back
  Object message;  // where this field's errors go
};

// The inputs show and take minutes only: an edit moves the stored value by what was typed and
// keeps its seconds, which the user could neither see nor change.
Object keep_seconds(Handle typed, Handle stored) {
  return py::call_method(typed, "replace", {},
                         {{"second", py::get(stored, "second")}, {"microsecond", py::get(stored, "microsecond")}});
}

// An edited input's value as the user meant it: a time stamp in the zone of the stored one (the
// wall time it showed, its seconds kept), and a number typed as text with every digit, kept in `exact` to replace
// what the model's own type (a float) makes of it once the model has validated the text.
Object as_typed(const Input& input, Handle value, py::Dict& exact) {
  if (input.kind == Kind::datetime && is_instance(value, "datetime", "datetime") &&
      is_instance(input.current, "datetime", "datetime")) {
    Object zone = py::get(input.current, "tzinfo");
    Object moved = keep_seconds(value, input.current);
    if (!zone.is_none() && py::get(value, "tzinfo").is_none())
      return py::call_method(moved, "replace", {}, {{"tzinfo", zone}});
    return moved;
  }
  if (input.kind == Kind::time && is_instance(value, "datetime", "time") &&
      is_instance(input.current, "datetime", "time"))
    return keep_seconds(value, input.current);
  if (input.kind == Kind::decimal && py::as_text(value)) {
    std::string typed = py::text(py::call_method(value, "strip"));
    Object number = typed.empty() ? py::none() : attempt(py::attribute("decimal", "Decimal"), py::str(typed));
    if (!number.is_none()) exact[py::str(input.name)] = number;
  }
  return py::Value(value).object;
}

// The field a pydantic error is about; empty for the model as a whole.
std::string error_field(Handle error) {
  Object location = py::call_method(error, "get", {"loc"});
  return py::length(location) ? py::text(py::item(location, 0)) : std::string();
}

// What a pydantic error says, in the interface's language where it is a common one.
std::string error_text(Handle error) {
  std::string type = py::text(py::call_method(error, "get", {"type"}));
  if (type == "missing") return "Campo obrigatório";
  Object context = py::call_method(error, "get", {"ctx"});
  if (type == "value_error" && py::is_dict(context)) {  // a check's own text, without pydantic's prefix
    Object raised = py::call_method(context, "get", {"error"});
    if (!raised.is_none()) return py::text(raised);
  }
  return py::text(py::call_method(error, "get", {"msg"}));
}

// The errors of a refused validation, under their fields, the others under the form.
void show_refusal(const py::Failure& failure, const std::vector<Input>& inputs, Handle general) {
  if (failure.type != "ValidationError") {
    ui::in(general, [&] { ui::error(failure.message); });
    return;
  }
  std::map<std::string, std::string> by_field;
  std::string other;
  for (Handle error : py::call_method(failure.exception, "errors")) {
    std::string field = error_field(error);
    std::string& text = field.empty() ? other : by_field[field];
    text += (text.empty() ? "" : "; ") + error_text(error);
  }
  for (const Input& input : inputs) {
    auto found = by_field.find(input.name);
    if (found == by_field.end()) continue;
    ui::in(input.message, [&] { ui::error(found->second); });
    by_field.erase(found);
  }
  for (const auto& [field, text] : by_field) other += (other.empty() ? "" : "; ") + field + ": " + text;
  if (!other.empty()) ui::in(general, [&] { ui::error(other); });
}

// Whether every error of a refused validation is on one of these fields.
bool refuses_only(const py::Failure& failure, const std::set<std::string>& fields) {
  if (failure.type != "ValidationError" || fields.empty()) return false;
  for (Handle error : py::call_method(failure.exception, "errors"))
    if (!fields.contains(error_field(error))) return false;
  return true;
}

// The stored instance with the edited fields assigned and validated one by one, the kept ones
// as they are.
Object validated_edits(Handle cls, Handle instance, py::Dict values, const std::set<std::string>& kept) {
  Object edited = py::call_method(instance, "model_copy");
  Object validator = py::get(cls, "__pydantic_validator__");
  for (auto [name, value] : values)
    if (!kept.contains(py::text(name))) py::call_method(validator, "validate_assignment", {edited, name, value});
  return edited;
}

Object model_class(Handle model) {
  return py::is_instance(model, py::attribute("builtins", "type")) ? py::Value(model).object : py::type_of(model);
}

// The session key prefix of one open form's inputs: the form's key and the revision it opened at.
std::string input_prefix(Handle key, Handle revision) {
  return py::text(key) + "_" + (revision.is_none() ? std::string() : py::text(revision) + "_");
}

// Whether inputs of this prefix live in the session: drawn on the last run and not yet removed.
bool inputs_drawn(Handle model, const std::string& prefix) {
  for (Handle name : py::get(model_class(model), "model_fields"))
    if (session::has(prefix + py::text(name))) return true;
  return false;
}

// The values the inputs of an open form were filled with when it opened, by field. The inputs keep
// what they showed for as long as they are drawn, whatever the instance holds on later runs, so
// each run compares what they give back with these, and an untouched input keeps its value from
// here. Kept beside the inputs, and taken afresh from the instance when the form opens.
py::Dict baseline(Handle key, Handle model, Handle instance, const std::string& prefix) {
  const std::string slot = py::text(key) + ":baseline";
  Object kept = session::get(slot);
  if (inputs_drawn(model, prefix) && py::is_dict(kept) &&
      equals(py::call_method(kept, "get", {"inputs"}), py::str(prefix)))
    return py::as_dict(py::item(kept, "values"));
  py::Dict values;
  for (Handle name : py::get(model_class(model), "model_fields"))
    values[name] = py::get(instance, py::text(name).c_str(), nullptr);
  py::Dict fresh;
  fresh["inputs"] = py::str(prefix);
  // A copy: a JSON document or a list the page changes later is not what the form showed.
  fresh["values"] = py::call(py::attribute("copy", "deepcopy"), {values});
  session::set(slot, fresh);
  return py::as_dict(py::item(fresh, "values"));
}

}  // namespace

bool form_is_open(Handle key, Handle model, Handle revision) {
  // The baseline names the inputs this session opened: a whole run that a page an earlier server
  // drew asks for sends states of inputs this session never drew.
  const std::string prefix = input_prefix(key, revision);
  Object kept = session::get(py::text(key) + ":baseline");
  return inputs_drawn(model, prefix) && py::is_dict(kept) &&
         equals(py::call_method(kept, "get", {"inputs"}), py::str(prefix));
}

std::vector<std::string> input_keys(Handle key, Handle model, Handle revision) {
  const std::string prefix = input_prefix(key, revision);
  std::vector<std::string> keys;
  for (Handle name : py::get(model_class(model), "model_fields")) keys.push_back(prefix + py::text(name));
  return keys;
}

Submission submit_form(Object key, Object model, Object submit_label, Object readonly_flag, Object revision,
                       Object exact_fields) {
  const std::string form_key = py::text(key);
  const bool readonly = py::truth(readonly_flag);
  bool is_class = py::is_instance(model, py::attribute("builtins", "type"));
  Object cls = model_class(model);
  Object instance = is_class ? py::call_method(cls, "model_construct") : model;
  const std::string prefix = input_prefix(key, revision);
  py::Dict opened = baseline(key, model, instance, prefix);
  instance = py::call_method(instance, "model_copy", {}, {{"update", opened}});

  std::vector<Input> inputs;
  Object general;
  bool submitted = false;
  ui::in(ui::element("form", {}, {{"key", form_key}, {"border", false}}), [&] {
    Object fields = py::get(cls, "model_fields");
    for (Handle name : fields) {
      Object info = py::item(fields, name);
      FieldType type = field_type(py::get(info, "annotation"));
      // A decimal the model or its column holds exactly: a number input would round what is
      // typed through the browser's float.
      type.exact = type.kind == Kind::decimal &&
                   (is_decimal(py::get(info, "annotation")) ||
                    (!exact_fields.is_none() && py::truth(py::call_method(exact_fields, "__contains__", {name}))));
      Object title = py::get(info, "title");
      std::string label = title.is_none() ? py::text(name) : py::text(title);
      Input input;
      input.name = py::text(name);
      input.kind = type.kind;
      input.current = py::call_method(opened, "get", {name});
      input.shown = shown_value(type, input.current);
      input.value =
          draw_input(type, label, input.shown, prefix + input.name, readonly, py::get(info, "description"));
      input.message = ui::empty();
      inputs.push_back(std::move(input));
    }
    general = ui::empty();
    submitted = py::truth(ui::element("form_submit_button", {submit_label}, {{"type", "primary"}}));
  });
  if (!submitted) return {py::none(), {}};
  if (readonly) return {instance, {}};

  // An untouched input keeps the stored value exactly; a blank one is None.
  py::Dict present, blanks, exact;
  std::set<std::string> kept;  // stored values left as they were
  std::vector<std::string> edited;
  for (const Input& input : inputs) {
    // Compared as the input gives its value back, not as text: what it was filled with comes
    // back equal whatever the field's kind.
    bool untouched = equals(input.value, input.shown);
    if (!untouched) edited.push_back(input.name);
    Object value = untouched ? input.current : input.value;
    if (!untouched) value = as_typed(input, value, exact);
    bool blank = value.is_none() ||
                 ((input.kind == Kind::text || input.kind == Kind::email || input.kind == Kind::integer ||
                   input.kind == Kind::decimal) &&
                  py::as_text(value) && py::text(value).empty() && !equals(input.current, value));
    if (untouched && !is_class && !value.is_none()) {
      kept.insert(input.name);
      exact[py::str(input.name)] = value;  // as stored, not as the model's type makes it
    }
    if (blank)
      blanks[py::str(input.name)] = py::none();
    else
      present[py::str(input.name)] = value;
  }

  Object result = py::none();
  auto finish = [&](Object valid) {
    result = py::length(blanks) ? py::call_method(valid, "model_copy", {}, {{"update", blanks}}) : valid;
    if (py::length(exact)) result = py::call_method(result, "model_copy", {}, {{"update", exact}});
  };
  auto refused = [&](const py::Failure& failure) { show_refusal(failure, inputs, general); };
  py::guard([&] { finish(py::call_method(cls, "model_validate", {present})); },
            [&](const py::Failure& failure) {
              if (!refuses_only(failure, kept)) return refused(failure);
              // A stored value the model would refuse now (an old login that is no e-mail) is
              // valid as it is while it is left unchanged: only the edited fields are checked.
              py::guard([&] { finish(validated_edits(cls, instance, present, kept)); }, refused);
            });
  if (result.is_none()) edited.clear();
  return {result, std::move(edited)};
}

Object pydantic_form(Object key, Object model, Object submit_label, Object readonly, Object revision,
                     Object exact_fields) {
  return submit_form(key, model, submit_label, readonly, revision, exact_fields).instance;
}

}  // namespace crud
