#include "frontend/process_table.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string_view>
#include <variant>

#include "base/text.h"
#include "frontend/fleet_model.h"
#include "frontend/primitives.h"
#include "snapshot/format.h"
#include "telvaros-tui-kit/layout/width.h"
#include "term/style/sanitize.h"

namespace voltrim::frontend {

namespace {

using snapshot::Process;

constexpr const char* kHidden = " hidden (run as root)";
constexpr const char* kTitle = "Processes";
constexpr const char* kBusyTitle = "Processes · busiest first";

// What a column sorts by.
using Field = std::variant<int64_t Process::*, uint64_t Process::*, double Process::*,
                           std::string Process::*>;

// One column: its header, its cells (the gap to the next column included), the colour and text
// of its values, and the field it sorts by. A column that joins the one before it is drawn in
// one run of colour with it, as the engine loads are.
struct Column {
  std::string header;
  int cells;
  Color Theme::*color;
  std::function<std::string(const Process&)> text;
  Field field;
  bool joins = false;
};

constexpr int kPIDCells = 7, kGPUCells = 4, kVRAMCells = 9, kLoadCells = 5, kMinNameCells = 6;
constexpr int kEngineCount = static_cast<int>(std::size(snapshot::kEngines));
// PID, GPU, VRAM, a load per engine, then NAME in the rest of the line.
constexpr int kPIDColumn = 0;
constexpr int kFirstLoadColumn = 3;
constexpr int kNameColumn = kFirstLoadColumn + kEngineCount;
constexpr int kFixedCells = kPIDCells + kGPUCells + kVRAMCells + kEngineCount * kLoadCells;

std::string orDash(std::string_view name) {
  if (base::TrimSpace(name).empty()) return "—";
  return term::Sanitize(name);
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// The host of a process of a server's whole fleet, whose processes come host after host.
std::string hostOf(const viewInput& in, const Process& p) {
  const auto at = static_cast<size_t>(&p - in.snap.Processes.data());
  const snapshot::Host* h = processHost(*in.remote, at);
  return h != nullptr ? term::Sanitize(h->Instance) : "";
}

// hostCells: a last column of each process's host, for a server's whole fleet; 0 for none.
std::vector<Column> columns(int nameCells, int hostCells, const viewInput& in) {
  std::vector<Column> cols = {
      {"PID", kPIDCells, &Theme::Text, [](const Process& p) { return decimal(p.PID); },
       &Process::PID},
      {"GPU", kGPUCells, &Theme::Text, [](const Process& p) { return decimal(p.GPUIndex); },
       &Process::GPUIndex},
      {"VRAM", kVRAMCells, &Theme::Value,
       [](const Process& p) { return snapshot::HumanBytes(p.VRAMBytes); }, &Process::VRAMBytes},
  };
  for (const auto& e : snapshot::kEngines) {
    cols.push_back({upper(e.Label), kLoadCells, &Theme::Text,
                    [load = e.Proc](const Process& p) { return snapshot::Percent(p.*load); },
                    e.Proc, cols.size() > kFirstLoadColumn});
  }
  cols.push_back({"NAME", nameCells, &Theme::Text, [](const Process& p) { return orDash(p.Name); },
                  &Process::Name});
  if (hostCells > 0) {
    cols.push_back({"HOST", hostCells, &Theme::Text,
                    [&in](const Process& p) { return hostOf(in, p); }, &Process::Name});
  }
  return cols;
}

// The orders "s" steps through, in turn: each with the column it sorts by, marked in the
// header with its direction. Loads descend, PID and name ascend. The first order is the
// table's own (larger VRAM first, then the smaller PID), which settles every other's ties, and
// is not marked.
struct SortRow {
  SortOrder order;
  int column;  // kNoColumn for the first order
  bool descending;
};
constexpr int kNoColumn = -1;

constexpr int loadColumn(std::string_view label) {
  for (int i = 0; i < kEngineCount; ++i) {
    if (snapshot::kEngines[i].Label == label) return kFirstLoadColumn + i;
  }
  return kNoColumn;
}

constexpr SortRow kSorts[] = {
    {SortOrder::VRAM, kNoColumn, true},
    {SortOrder::Engine3D, loadColumn("3d"), true},
    {SortOrder::EngineCMP, loadColumn("cmp"), true},
    {SortOrder::EngineVID, loadColumn("vid"), true},
    {SortOrder::PID, kPIDColumn, false},
    {SortOrder::Name, kNameColumn, false},
};
// A server's fleet lists the busiest processes first, by the sum of their loads; "s" sorts its
// hosts instead, so this order is not in the round.
constexpr SortRow kBusySort = {SortOrder::Busy, kNoColumn, true};

size_t sortAt(SortOrder o) {
  for (size_t i = 0; i < std::size(kSorts); ++i) {
    if (kSorts[i].order == o) return i;
  }
  return 0;
}

const SortRow& sortRowOf(SortOrder o) {
  return o == SortOrder::Busy ? kBusySort : kSorts[sortAt(o)];
}

const char* arrowOf(const SortRow& s) { return s.descending ? "▼" : "▲"; }

// A load that is not a number sorts below every other.
double key(double pct) { return std::isnan(pct) ? -std::numeric_limits<double>::infinity() : pct; }
template <typename T>
const T& key(const T& v) {
  return v;
}

template <typename T>
int threeWay(const T& x, const T& y) {
  const auto c = x <=> y;
  return std::is_lt(c) ? -1 : std::is_gt(c) ? 1 : 0;
}

// The sum of a process's loads; one that is not a number counts as none.
double busy(const Process& p) {
  double sum = 0;
  for (const auto& e : snapshot::kEngines) sum += std::isnan(p.*e.Proc) ? 0 : p.*e.Proc;
  return sum;
}

// The first order: larger VRAM first, then the smaller PID.
int compareFirst(const Process& a, const Process& b) {
  if (a.VRAMBytes != b.VRAMBytes) return a.VRAMBytes > b.VRAMBytes ? -1 : 1;
  return threeWay(a.PID, b.PID);
}

std::string headerLine(const std::vector<Column>& cols, SortOrder order, const Theme& t) {
  const SortRow& sort = sortRowOf(order);
  const term::Style text = fg(t, t.Bronze);
  std::string line, run;
  for (int i = 0; i < static_cast<int>(cols.size()); ++i) {
    const Column& c = cols[static_cast<size_t>(i)];
    if (i != sort.column) {
      run += padR(c.header, c.cells);
      continue;
    }
    text.RenderTo(line, run);
    run.clear();
    const std::string marked = padR(c.header + arrowOf(sort), c.cells);
    const size_t end = marked.find_last_not_of(' ') + 1;
    tuikit::theme::TitleStyle(t).RenderTo(line, marked.substr(0, end));
    run = marked.substr(end);
  }
  text.RenderTo(line, run);
  return line;
}

std::string processLine(const Process& p, const std::vector<Column>& cols, const Theme& t) {
  std::string line, run;
  for (size_t i = 0; i < cols.size(); ++i) {
    run += padR(cols[i].text(p), cols[i].cells);
    if (i + 1 == cols.size() || !cols[i + 1].joins) {
      fg(t, t.*cols[i].color).RenderTo(line, run);
      run.clear();
    }
  }
  return line;
}

bool isListed(const Process& p, const viewInput& in) {
  return !in.focus || p.GPUIndex == *in.focus;
}

// Positions of the processes listed: those of the focused card, or all.
std::vector<uint32_t> listed(const viewInput& in) {
  const auto& procs = in.snap.Processes;
  std::vector<uint32_t> idx;
  idx.reserve(procs.size());
  for (uint32_t i = 0; i < procs.size(); ++i) {
    if (isListed(procs[i], in)) idx.push_back(i);
  }
  return idx;
}

// Orders idx by before: its first count positions only, when there are more.
template <typename Before>
void sortHead(std::vector<uint32_t>& idx, size_t count, Before before) {
  if (count < idx.size()) {
    std::partial_sort(idx.begin(), idx.begin() + static_cast<std::ptrdiff_t>(count), idx.end(),
                      before);
    idx.resize(count);
  } else {
    std::sort(idx.begin(), idx.end(), before);
  }
}

// The first count positions in listing order: by the order's column, then by the first order.
// Ties fall back to the collection order, which makes this the stable order without sorting
// the whole list when only its head is shown.
void orderHead(std::vector<uint32_t>& idx, const viewInput& in, const std::vector<Column>& cols,
               size_t count) {
  const auto& procs = in.snap.Processes;
  const SortRow& sort = sortRowOf(in.sort);
  const auto sortBy = [&](auto compare) {
    sortHead(idx, count, [&](uint32_t a, uint32_t b) {
      int c = compare(procs[a], procs[b]);
      if (sort.descending) c = -c;
      if (c == 0) c = compareFirst(procs[a], procs[b]);
      return c != 0 ? c < 0 : a < b;
    });
  };
  if (sort.order == SortOrder::Busy) {
    sortBy([](const Process& a, const Process& b) { return threeWay(busy(a), busy(b)); });
    return;
  }
  if (sort.column == kNoColumn) {
    sortBy([](const Process&, const Process&) { return 0; });
    return;
  }
  // The field's type is settled once, not at every comparison.
  std::visit(
      [&](auto field) {
        sortBy([field](const Process& a, const Process& b) {
          return threeWay(key(a.*field), key(b.*field));
        });
      },
      cols[static_cast<size_t>(sort.column)].field);
}

// The panel's lines for that many process rows: the edges and the header around the rows,
// then the hidden count; or the edges around the muted line.
int tableLines(int rows, const viewInput& in) {
  if (rows == 0) return kPanelEdges + 1;
  return kPanelEdges + 1 + rows + (in.snap.DeniedPIDs >= 1 ? 1 : 0);
}

// The rest of the inner width.
int nameCellsOf(int w, int hostCells) {
  return std::max(w - 4 - kFixedCells - hostCells, kMinNameCells);
}

// A server's whole fleet lists each process's host, as wide as the widest (within limits).
int hostCellsOf(const viewInput& in) {
  constexpr int kMinHostCells = 5, kMaxHostCells = 24;  // "HOST" and a space; a long name cut
  if (!in.remote || in.remote->focus) return 0;
  int cells = kMinHostCells;
  for (const auto& h : in.remote->hosts) {
    if (!h.Snap.Processes.empty())
      cells = std::max(cells, tuikit::layout::Width(term::Sanitize(h.Instance)));
  }
  return std::min(cells, kMaxHostCells);
}

std::string emptyLine(const viewInput& in) {
  std::string text = "no visible GPU clients";
  if (in.snap.DeniedPIDs >= 1) text += std::string(kSep) + decimal(in.snap.DeniedPIDs) + kHidden;
  return muted(text, in.theme);
}

}  // namespace

bool less(const Process& a, const Process& b) { return compareFirst(a, b) < 0; }

SortOrder nextSort(SortOrder o) { return kSorts[(sortAt(o) + 1) % std::size(kSorts)].order; }

int processTableLines(const viewInput& in) {
  const auto& procs = in.snap.Processes;
  const auto rows =
      std::count_if(procs.begin(), procs.end(), [&](const Process& p) { return isListed(p, in); });
  return tableLines(static_cast<int>(rows), in);
}

std::vector<std::string> processTableWindow(int w, const viewInput& in, int from, int count) {
  const Theme& t = in.theme;
  const int width = std::max(w, 8);  // as panel draws it
  std::vector<uint32_t> idx = listed(in);
  const int rows = static_cast<int>(idx.size());
  const int total = tableLines(rows, in);
  from = std::max(from, 0);
  const int to = static_cast<int>(std::min<int64_t>(int64_t{from} + std::max(count, 0), total));
  std::vector<std::string> out;
  if (from >= to) return out;
  out.reserve(static_cast<size_t>(to - from));
  const int hostCells = hostCellsOf(in);
  const std::vector<Column> cols = columns(nameCellsOf(w, hostCells), hostCells, in);
  // Rows are lines 2 to rows + 1; only those asked for are ordered and drawn.
  orderHead(idx, in, cols, static_cast<size_t>(std::clamp(to - 2, 0, rows)));
  for (int i = from; i < to; ++i) {
    if (i == 0) {
      out.push_back(
          topBorder(width, in.sort == SortOrder::Busy ? kBusyTitle : kTitle, "", t.Surface, t));
    } else if (i == total - 1) {
      out.push_back(panelBottom(width, t));
    } else if (rows == 0) {
      out.push_back(panelLine(width, emptyLine(in), t));
    } else if (i == 1) {
      out.push_back(panelLine(width, headerLine(cols, in.sort, t), t));
    } else if (i - 2 < rows) {
      const Process& p = in.snap.Processes[idx[static_cast<size_t>(i - 2)]];
      out.push_back(panelLine(width, processLine(p, cols, t), t));
    } else {
      out.push_back(panelLine(width, muted(decimal(in.snap.DeniedPIDs) + kHidden, t), t));
    }
  }
  return out;
}

std::string renderProcessTable(int w, const viewInput& in) {
  std::string out;
  for (const auto& line : processTableWindow(w, in, 0, std::numeric_limits<int>::max())) {
    if (!out.empty()) out += '\n';
    out += line;
  }
  return out;
}

}  // namespace voltrim::frontend
