#include "frontend/process_table.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

#include "base/text.h"
#include "frontend/primitives.h"
#include "snapshot/format.h"
#include "term/style/sanitize.h"

namespace voltrim::frontend {

namespace {

using snapshot::Process;

constexpr int kFixedCells = 7 + 4 + 9 + 5 * 5;  // the eight columns before NAME
constexpr const char* kHidden = " hidden (run as root)";
constexpr const char* kTitle = "Processes";

struct Column {
  const char* header;
  int cells;
};
constexpr Column kColumns[] = {{"PID", 7}, {"GPU", 4}, {"VRAM", 9}, {"3D", 5},
                               {"BLT", 5}, {"CMP", 5}, {"VID", 5},  {"ENH", 5}};
constexpr int kNameColumn = 8;

// The column an order sorts by, and its mark: loads descend, PID and name ascend. The first
// order is the table's own and is not marked.
struct SortMark {
  int column;
  const char* arrow;
};
SortMark markOf(SortOrder o) {
  switch (o) {
    case SortOrder::Engine3D:
      return {3, "▼"};
    case SortOrder::EngineCMP:
      return {5, "▼"};
    case SortOrder::EngineVID:
      return {6, "▼"};
    case SortOrder::PID:
      return {0, "▲"};
    case SortOrder::Name:
      return {kNameColumn, "▲"};
    case SortOrder::VRAM:
      break;
  }
  return {-1, ""};
}

// A load that is not a number sorts below every other.
double load(double pct) { return std::isnan(pct) ? -std::numeric_limits<double>::infinity() : pct; }

std::string orDash(std::string_view name) {
  if (base::TrimSpace(name).empty()) return "—";
  return term::Sanitize(name);
}

std::string headerLine(int nameCells, SortOrder order, const Theme& t) {
  const SortMark mark = markOf(order);
  const term::Style text = fg(t, t.Bronze);
  std::string line, run;
  for (int i = 0; i <= kNameColumn; ++i) {
    const bool name = i == kNameColumn;
    std::string head = name ? "NAME" : kColumns[i].header;
    const int cells = name ? nameCells : kColumns[i].cells;
    if (i != mark.column) {
      run += padR(head, cells);
      continue;
    }
    text.RenderTo(line, run);
    run.clear();
    const std::string marked = padR(head + mark.arrow, cells);
    const size_t end = marked.find_last_not_of(' ') + 1;
    tuikit::theme::TitleStyle(t).RenderTo(line, marked.substr(0, end));
    run = marked.substr(end);
  }
  text.RenderTo(line, run);
  return line;
}

std::string processLine(const Process& p, int nameCells, const Theme& t) {
  const term::Style text = fg(t, t.Text);
  std::string line = text.Render(padR(decimal(p.PID), 7));
  text.RenderTo(line, padR(decimal(p.GPUIndex), 4));
  fg(t, t.Value).RenderTo(line, padR(snapshot::HumanBytes(p.VRAMBytes), 9));
  std::string engines;
  for (double pct :
       {p.Engine3DPct, p.EngineBLTPct, p.EngineCMPPct, p.EngineVIDPct, p.EngineENHPct}) {
    engines += padR(snapshot::Percent(pct), 5);
  }
  text.RenderTo(line, engines);
  text.RenderTo(line, padR(orDash(p.Name), nameCells));
  return line;
}

int threeWay(double x, double y) { return x < y ? -1 : x > y ? 1 : 0; }

// Below 0 when a is listed before b, above 0 when after, 0 for a tie.
int compareListed(const Process& a, const Process& b, SortOrder order) {
  int c = 0;
  switch (order) {
    case SortOrder::Engine3D:
      c = threeWay(load(b.Engine3DPct), load(a.Engine3DPct));
      break;
    case SortOrder::EngineCMP:
      c = threeWay(load(b.EngineCMPPct), load(a.EngineCMPPct));
      break;
    case SortOrder::EngineVID:
      c = threeWay(load(b.EngineVIDPct), load(a.EngineVIDPct));
      break;
    case SortOrder::PID:
      c = a.PID < b.PID ? -1 : a.PID > b.PID ? 1 : 0;
      break;
    case SortOrder::Name:
      c = a.Name.compare(b.Name);
      break;
    case SortOrder::VRAM:
      break;
  }
  if (c != 0) return c;
  // The first order: larger VRAM first, then the smaller PID.
  if (a.VRAMBytes != b.VRAMBytes) return a.VRAMBytes > b.VRAMBytes ? -1 : 1;
  return a.PID < b.PID ? -1 : a.PID > b.PID ? 1 : 0;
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

// The first count positions in listing order. Ties fall back to the collection order, which
// makes this the stable order without sorting the whole list when only its head is shown.
void orderHead(std::vector<uint32_t>& idx, const viewInput& in, size_t count) {
  const auto& procs = in.snap.Processes;
  auto before = [&](uint32_t a, uint32_t b) {
    const int c = compareListed(procs[a], procs[b], in.sort);
    return c != 0 ? c < 0 : a < b;
  };
  if (count < idx.size()) {
    std::partial_sort(idx.begin(), idx.begin() + static_cast<std::ptrdiff_t>(count), idx.end(),
                      before);
    idx.resize(count);
  } else {
    std::sort(idx.begin(), idx.end(), before);
  }
}

// The panel's lines for that many process rows: the edges and the header around the rows,
// then the hidden count; or the edges around the muted line.
int tableLines(int rows, const viewInput& in) {
  if (rows == 0) return 3;
  return rows + 3 + (in.snap.DeniedPIDs >= 1 ? 1 : 0);
}

int nameCellsOf(int w) { return std::max(w - 4 - kFixedCells, 6); }  // the rest of the inner width

std::string emptyLine(const viewInput& in) {
  std::string text = "no visible GPU clients";
  if (in.snap.DeniedPIDs >= 1) text += std::string(kSep) + decimal(in.snap.DeniedPIDs) + kHidden;
  return muted(text, in.theme);
}

}  // namespace

bool less(const Process& a, const Process& b) { return compareListed(a, b, SortOrder::VRAM) < 0; }

SortOrder nextSort(SortOrder o) {
  switch (o) {
    case SortOrder::VRAM:
      return SortOrder::Engine3D;
    case SortOrder::Engine3D:
      return SortOrder::EngineCMP;
    case SortOrder::EngineCMP:
      return SortOrder::EngineVID;
    case SortOrder::EngineVID:
      return SortOrder::PID;
    case SortOrder::PID:
      return SortOrder::Name;
    case SortOrder::Name:
      break;
  }
  return SortOrder::VRAM;
}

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
  // Rows are lines 2 to rows + 1; only those asked for are ordered and drawn.
  orderHead(idx, in, static_cast<size_t>(std::clamp(to - 2, 0, rows)));
  const int nameCells = nameCellsOf(w);
  for (int i = from; i < to; ++i) {
    if (i == 0) {
      out.push_back(topBorder(width, kTitle, "", t.Surface, t));
    } else if (i == total - 1) {
      out.push_back(panelBottom(width, t));
    } else if (rows == 0) {
      out.push_back(panelLine(width, emptyLine(in), t));
    } else if (i == 1) {
      out.push_back(panelLine(width, headerLine(nameCells, in.sort, t), t));
    } else if (i - 2 < rows) {
      const Process& p = in.snap.Processes[idx[static_cast<size_t>(i - 2)]];
      out.push_back(panelLine(width, processLine(p, nameCells, t), t));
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
