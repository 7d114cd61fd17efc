// The columns of the process table, and which of them it draws at a width: the contract's
// own, then who runs each process and what it cost where there is room and something to show.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/view.h"
#include "snapshot/snapshot.h"

namespace voltrim::frontend {

// One column: the key sort orders name it by, its header, its cells (the gap to the next
// column included), the colour and text of its values. A column that joins the one before it
// is drawn in one run of colour with it, as the engine loads are.
struct Column {
  std::string_view key;
  std::string header;
  int cells;
  Color Theme::*color;
  std::function<std::string(const snapshot::Process&)> text;
  bool joins = false;
};

// Which columns the table draws at width w for the rows listed.
struct TableLayout {
  bool user = false, wh = false, owner = false, cmdline = false;
  int nameCells = 0;
  int hostCells = 0;  // a server's whole fleet: each process's host, last; 0 for none
};

// The columns for the rows idx of the input at width w: with who runs each process shown,
// USER, Wh (where the source keeps an energy account) and OWNER where the width allows (OWNER
// goes first as it narrows, then Wh, then USER; NAME keeps at least 12 cells beside them),
// and NAME the command line where it is wider than a command name.
TableLayout tableLayout(int w, const viewInput& in, const std::vector<uint32_t>& idx);
// Those columns in order, with their cells (the HOST column's text comes from the input).
std::vector<Column> tableColumns(const TableLayout& l, const viewInput& in);

}  // namespace voltrim::frontend
