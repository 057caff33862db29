// gerarCodigoPython: the widget rows of a dashboard become one Python source text.
#pragma once
#include <string>

#include "codegen/emitter.h"
#include "python/object.h"

namespace codegen {

// The caller's arguments, as Python gave them.
struct Request {
  py::Object dashid;
  py::Object only_to_show;
  py::Object test_mode;
  py::Object name;
  py::Object addchild;
  py::Object indent;
};

std::string generate(const Request& request);

// Only admin, superadmin and developer users may generate and publish; raises otherwise.
void require_author();

// Writes one widget block at `indent` blanks (block.cpp); `rows_inside` tells that the next
// block is written deeper than this one.
void write_block(Widget& widget, SourceWriter& out, Generation& generation, int indent, bool rows_inside);

}  // namespace codegen
