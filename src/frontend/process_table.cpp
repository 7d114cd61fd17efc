#include "frontend/process_table.h"

#include <algorithm>
#include <cmath>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>
#include <variant>

#include "base/text.h"
#include "frontend/fleet_model.h"
#include "frontend/primitives.h"
#include "frontend/process_columns.h"
#include "snapshot/owner.h"
#include "term/style/sanitize.h"

namespace voltrim::frontend {

namespace {

using snapshot::Process;

constexpr const char* kHidden = " hidden (run as root)";
constexpr const char* kTitle = "Processes";
constexpr const char* kBusyTitle = "Processes · busiest first";

// What a sort order compares.
using Field = std::variant<int64_t Process::*, uint64_t Process::*, double Process::*,
                           std::string Process::*>;

// The orders "s" steps through, in turn: each with the key of the column it sorts by (marked
// in the header with its direction where it is shown) and its field. Loads descend, PID,
// name and user ascend. The first order is the table's own (larger VRAM first, then the
// smaller PID), which settles every other's ties, and is not marked.
struct SortRow {
  SortOrder order;
  std::string_view column;  // "" for the first order
  bool descending;
  Field field;
};

constexpr double Process::*engineField(std::string_view label) {
  for (const auto& e : snapshot::kEngines) {
    if (e.Label == label) return e.Proc;
  }
  return nullptr;
}

const SortRow kSorts[] = {
    {SortOrder::VRAM, "", true, &Process::VRAMBytes},
    {SortOrder::Engine3D, "3d", true, engineField("3d")},
    {SortOrder::EngineCMP, "cmp", true, engineField("cmp")},
    {SortOrder::EngineVID, "vid", true, engineField("vid")},
    {SortOrder::PID, "pid", false, &Process::PID},
    {SortOrder::Name, "name", false, &Process::Name},
    {SortOrder::User, "user", false, &Process::User},
};
// A server's fleet lists the busiest processes first, by the sum of their loads; "s" sorts its
// hosts instead, so this order is not in the round.
const SortRow kBusySort = {SortOrder::Busy, "", true, &Process::VRAMBytes};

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
  for (const Column& c : cols) {
    if (sort.column.empty() || c.key != sort.column) {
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

std::string processLine(const Process& p, const std::vector<Column>& cols, bool selected,
                        const Theme& t) {
  std::string line, run;
  for (size_t i = 0; i < cols.size(); ++i) {
    run += padR(cols[i].text(p), cols[i].cells);
    if (!selected && (i + 1 == cols.size() || !cols[i + 1].joins)) {
      fg(t, t.*cols[i].color).RenderTo(line, run);
      run.clear();
    }
  }
  if (selected) markStyle(t.KeycapBg, t.Gold).Bold().RenderTo(line, run);
  return line;
}

bool inFocus(const Process& p, const viewInput& in) { return !in.focus || p.GPUIndex == *in.focus; }

// Positions of the processes listed: those of the focused card, or all, that the filter keeps.
std::vector<uint32_t> listed(const viewInput& in) {
  const auto& procs = in.snap.Processes;
  std::vector<uint32_t> idx;
  idx.reserve(procs.size());
  for (uint32_t i = 0; i < procs.size(); ++i) {
    if (inFocus(procs[i], in) && matchesFilter(procs[i], in.filter)) idx.push_back(i);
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

// The first count positions in listing order: by the order's field, then by the first order.
// Ties fall back to the collection order, which makes this the stable order without sorting
// the whole list when only its head is shown.
void orderHead(std::vector<uint32_t>& idx, const viewInput& in, size_t count) {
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
  if (sort.column.empty()) {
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
      sort.field);
}

// The panel's lines for that many process rows: the edges and the header around the rows,
// then the hidden count; or the edges around the muted line.
int tableLines(int rows, const viewInput& in) {
  if (rows == 0) return kPanelEdges + 1;
  return kPanelEdges + 1 + rows + (in.snap.DeniedPIDs >= 1 ? 1 : 0);
}

std::string emptyLine(const viewInput& in) {
  const auto& procs = in.snap.Processes;
  if (!in.filter.empty() &&
      std::any_of(procs.begin(), procs.end(), [&](const Process& p) { return inFocus(p, in); })) {
    return muted("no process matches the filter", in.theme);
  }
  std::string text = "no visible GPU clients";
  if (in.snap.DeniedPIDs >= 1) text += std::string(kSep) + decimal(in.snap.DeniedPIDs) + kHidden;
  return muted(text, in.theme);
}

// The top edge's right-hand text while a filter is on: the filter and what it hides.
std::string filterNote(const viewInput& in, size_t rows) {
  if (in.filter.empty()) return "";
  const auto& procs = in.snap.Processes;
  const auto shown =
      std::count_if(procs.begin(), procs.end(), [&](const Process& p) { return inFocus(p, in); });
  const Theme& t = in.theme;
  return muted("filter \"", t) + fg(t, t.Value).Render(term::Sanitize(in.filter)) +
         muted("\" hides " + decimal(static_cast<int64_t>(shown) - static_cast<int64_t>(rows)), t);
}

// The row of the listing idx (in listing order up to row count at least) the selection is on.
std::optional<int> selectedIn(const viewInput& in, const std::vector<uint32_t>& idx,
                              const std::vector<uint32_t>& all) {
  if (!in.selected || all.empty()) return std::nullopt;
  const auto& procs = in.snap.Processes;
  const auto on = [&](uint32_t i) {
    return procs[i].PID == in.selected->PID && procs[i].GPUIndex == in.selected->GPUIndex;
  };
  if (std::any_of(all.begin(), all.end(), on)) {
    const auto it = std::find_if(idx.begin(), idx.end(), on);
    if (it == idx.end()) return std::nullopt;  // beyond the rows ordered
    return static_cast<int>(it - idx.begin());
  }
  return std::clamp(in.selected->row, 0, static_cast<int>(all.size()) - 1);
}

}  // namespace

bool less(const Process& a, const Process& b) { return compareFirst(a, b) < 0; }

SortOrder nextSort(SortOrder o) { return kSorts[(sortAt(o) + 1) % std::size(kSorts)].order; }

bool processTableShown(const viewInput& in) {
  const bool hosts = in.remote && !in.remote->hosts->empty();
  return !in.help && showsProcesses(in.view) && (!in.snap.GPUs.empty() || hosts);
}

bool whoShown(const viewInput& in) {
  return in.view == ViewMode::Fleet ? in.whoFleet : in.whoCards;
}

bool matchesFilter(const Process& p, std::string_view filter) {
  if (filter.empty()) return true;
  const std::string lower = base::ToLower(filter);
  for (const std::string* text : {&p.Name, &p.Cmdline, &p.User, &p.Unit, &p.Container, &p.PodUID}) {
    if (base::ToLower(*text).find(lower) != std::string::npos) return true;
  }
  return base::ToLower(snapshot::OwnerText(p)).find(lower) != std::string::npos;
}

std::vector<std::string> processColumns(int w, const viewInput& in) {
  std::vector<std::string> out;
  for (const Column& c : tableColumns(tableLayout(w, in, listed(in)), in)) {
    out.push_back(c.header);
  }
  return out;
}

int processTableLines(const viewInput& in) {
  return tableLines(static_cast<int>(listed(in).size()), in);
}

std::vector<std::string> processTableWindow(int w, const viewInput& in, int from, int count) {
  const Theme& t = in.theme;
  const int width = std::max(w, 8);  // as panel draws it
  const std::vector<uint32_t> all = listed(in);
  std::vector<uint32_t> idx = all;
  const int rows = static_cast<int>(idx.size());
  const int total = tableLines(rows, in);
  from = std::max(from, 0);
  const int to = static_cast<int>(std::min<int64_t>(int64_t{from} + std::max(count, 0), total));
  std::vector<std::string> out;
  if (from >= to) return out;
  out.reserve(static_cast<size_t>(to - from));
  const std::vector<Column> cols = tableColumns(tableLayout(w, in, all), in);
  // Rows are lines 2 to rows + 1; only those asked for are ordered and drawn.
  orderHead(idx, in, static_cast<size_t>(std::clamp(to - kFirstRowLine, 0, rows)));
  const std::optional<int> selected = selectedIn(in, idx, all);
  for (int i = from; i < to; ++i) {
    if (i == 0) {
      const char* title = in.sort == SortOrder::Busy ? kBusyTitle : kTitle;
      out.push_back(topBorder(width, title, filterNote(in, all.size()), t.Surface, t));
    } else if (i == total - 1) {
      out.push_back(panelBottom(width, t));
    } else if (rows == 0) {
      out.push_back(panelLine(width, emptyLine(in), t));
    } else if (i == 1) {
      out.push_back(panelLine(width, headerLine(cols, in.sort, t), t));
    } else if (const int row = i - kFirstRowLine; row < rows) {
      const Process& p = in.snap.Processes[idx[static_cast<size_t>(row)]];
      out.push_back(panelLine(width, processLine(p, cols, selected == row, t), t));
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

std::vector<uint32_t> processOrder(const viewInput& in) {
  std::vector<uint32_t> idx = listed(in);
  orderHead(idx, in, idx.size());
  return idx;
}

std::optional<int> selectedRow(const viewInput& in, const std::vector<uint32_t>& order) {
  return selectedIn(in, order, order);
}

void selectRow(viewInput& in, const std::vector<uint32_t>& order, int row) {
  if (order.empty()) {
    in.selected = Selection{0, 0, 0};
    return;
  }
  row = std::clamp(row, 0, static_cast<int>(order.size()) - 1);
  const Process& p = in.snap.Processes[order[static_cast<size_t>(row)]];
  in.selected = Selection{p.PID, p.GPUIndex, row};
}

void settleSelection(viewInput& in) {
  if (!in.selected) return;
  const std::vector<uint32_t> order = processOrder(in);
  if (order.empty()) return;  // kept, to come back to its row when rows come back
  selectRow(in, order, selectedRow(in, order).value_or(0));
}

const Process* selectedProcess(const viewInput& in) {
  const std::vector<uint32_t> order = processOrder(in);
  const std::optional<int> row = selectedRow(in, order);
  if (!row) return nullptr;
  return &in.snap.Processes[order[static_cast<size_t>(*row)]];
}

}  // namespace voltrim::frontend
