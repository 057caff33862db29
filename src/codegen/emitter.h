// How a widget block is written, and how a family of kinds takes part in it.
//
// Every widget row gets one block (block.cpp). The block writes the frame that all kinds share
// (markers, container, condition, fragment function, before lines, keywords, call line,
// after-code) and calls the steps of the row's kind at fixed places. A family registers its
// kinds with their steps once, from its own file:
//
//   namespace {
//   void grid_pre_code(codegen::Block& block) { ... }
//   void grid_response(codegen::Block& block) { ... }
//   const codegen::Registration grids({
//       {.name = "AgGrid", .steps = {.pre_code = grid_pre_code, .post_code = grid_response}},
//   });
//   }  // namespace
//
// A kind that nobody registers is a called kind: `<name> = <container>.<kind>(<keywords>)`.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "codegen/source_writer.h"
#include "codegen/widget.h"

namespace codegen {

class Generation;

// What one block knows while it is written.
struct Block {
  Widget& widget;  // widget.params is the block's `cfg`, which steps may rewrite
  SourceWriter& out;
  Generation& generation;
  std::string container = "st";       // `mt`: the expression the widget is drawn through
  bool fragment = false;              // the block is the body of `def_frag_<name>()`
  int fragment_indent = 0;            // the indent at which that function was opened
  std::vector<std::string> keywords;  // the call's keyword list, "key=value" each
  bool rows_inside = false;           // a later row is written deeper: the body of a def or for

  const std::string& name() const { return widget.name; }
  const std::string& type() const { return widget.type; }
  Params& cfg() { return widget.params; }
};

// How the block of a kind ends.
enum class Shape {
  called,     // <name> = <container>.<kind>(<keywords>), then after-code and post-code
  bare_call,  // <name> = <kind>(<keywords>), under `with <container>:` when in one
  own_code,   // the kind's own lines end the block (no keywords, no call)
  db_action,  // keywords are worked out (their definitions written), then the kind's own
              // lines end the block, without the end marker
};

using Step = void (*)(Block&);

// The places where a kind writes lines of its own; any may be empty.
struct Steps {
  Step pre_code = nullptr;     // before the keyword emission (grid options, data-frame lines)
  Step own_lines = nullptr;    // own-code and database action kinds: the kind's lines
  Step before_call = nullptr;  // after the keyword emission, before the call line
  Step post_code = nullptr;    // after the call line and the after-code
};

struct Kind {
  std::string_view name;  // the kind, or a suffix of kinds when `suffix` is set
  Shape shape = Shape::called;
  bool in_container = false;  // the whole block opens with `with <container>:`
  Steps steps = {};
  bool suffix = false;  // e.g. "_chart" for every chart kind
};

// Adds kinds to the registry while the module loads. An exact name wins over a suffix.
class Registration {
 public:
  Registration(std::initializer_list<Kind> kinds);
};

// The registered kind of a widget type, or the plain called kind.
const Kind& kind_of(std::string_view type);

// Two dashboards on one page never share a session key: each run binds `_dash_scope` (empty for
// the page's own dashboard, a text naming the dashboard and the embedding's key for an
// embedded or dialog one), and every key the generated code keeps carries it.
inline constexpr std::string_view scope_name = "_dash_scope";
// The Python expression of the key `<before><scope><name><after>`.
std::string scoped_key(std::string_view before, std::string_view name, std::string_view after = "");
// A widget's key as the author wrote it (a Python expression), with the scope in front.
std::string scoped_key_expression(std::string_view expression);
// `st.session_state[<key>]`, for reading (of a key known to exist) and writing.
std::string session_item(const std::string& key);

// The line that lists a drawn grid or data frame in wdg_columns_def for the viewer's column
// set-up and export, with the dashboard whose settings it reads. An entry of the same widget of
// the same dashboard is replaced: a fragment reruns its lines without the preamble that empties
// the list.
std::string frame_registration(const Widget& widget);
// The column names that a data source of this dashboard recorded for `data`, as an expression;
// those of a source of that name elsewhere (an inherited one) when this dashboard has none.
std::string recorded_columns(std::string_view data, std::string_view dashboard_code);
// The same for a query result's columns in columns_def, one entry per frame name and dashboard.
std::string columns_registration(std::string_view frame, std::string_view dashboard_code);

// `<view> = <base>.style.format(format_values(<base>))`, only where no earlier block (an SQL
// source with its own styles, the author's code) defined `<view>`, in a fragment too.
void default_styled_view(SourceWriter& out, std::string_view view, std::string_view base);

// One call of the generator. Nested generations (a widget inherited from another dashboard)
// share the data-frame counter and the list of widgets being generated.
class Generation {
 public:
  struct Shared {
    int data_frames = 0;                   // `nbDataFrame`
    std::vector<std::string> in_progress;  // "dashboard/widget" pairs, for inheritance loops
  };

  Generation(std::string dashid, bool only_to_show, Shared& shared)
      : dashid_(std::move(dashid)), only_to_show_(only_to_show), shared_(shared) {}

  // The dashboard as the caller named it (id or public id), as text.
  const std::string& dashid() const { return dashid_; }
  // Marker lines around each block (`onlyToShow`).
  bool only_to_show() const { return only_to_show_; }
  // Counts a data frame of the page and gives its number, from 1.
  int next_data_frame() { return ++shared_.data_frames; }

  // The source of another dashboard's widget (and its children), placed at `indent`.
  std::string inherit(std::string_view dashboard, std::string_view widget, bool with_children, int indent);

  Shared& shared() { return shared_; }

 private:
  std::string dashid_;
  bool only_to_show_;
  Shared& shared_;
};

}  // namespace codegen
