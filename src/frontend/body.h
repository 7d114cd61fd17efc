// The screen's body under the fleet header: the blocks each view stacks, each knowing its
// height before it is drawn, so that a screen draws only the lines it shows.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "frontend/view.h"

namespace voltrim::frontend {

struct Block {
  // The block's height, from the same tables its drawing comes from: the screen is laid out
  // by it before anything is drawn.
  int lines = 0;
  // The block's lines from from on, at most count of them.
  std::function<std::vector<std::string>(int from, int count)> draw;
};

// The blocks of the input's view, in order (a blank line goes between two): the help overlay;
// the degraded panel without cards; else the card panels (the focused one alone) or the
// fleet panel (and the energy split, where the source keeps one), then the process table; or
// the graph panels (the focused card's alone); or the energy split and totals. room
// is the number of lines the body can show (INT_MAX when the height is not known); the
// charts take their height from it.
std::vector<Block> bodyBlocks(int w, const viewInput& in, int room);

// The body's height: its blocks and the blank lines between them.
int bodyLines(const std::vector<Block>& blocks);
// The lines [from, from + count) of the body.
std::vector<std::string> bodyWindow(const std::vector<Block>& blocks, int from, int count);

}  // namespace voltrim::frontend
