#include "frontend/process_table.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "base/text.h"
#include "frontend/primitives.h"
#include "snapshot/format.h"
#include "term/style/sanitize.h"

namespace voltrim::frontend {

namespace {

using snapshot::Process;

constexpr int kFixedCells = 7 + 4 + 9 + 5 * 5;  // the eight columns before NAME
constexpr const char* kHidden = " hidden (run as root)";

struct Column {
  const char* header;
  int cells;
};
constexpr Column kColumns[] = {{"PID", 7}, {"GPU", 4}, {"VRAM", 9}, {"3D", 5},
                               {"BLT", 5}, {"CMP", 5}, {"VID", 5},  {"ENH", 5}};

std::string orDash(std::string_view name) {
  if (base::TrimSpace(name).empty()) return "—";
  return term::Sanitize(name);
}

std::string headerLine(int nameCells, const Theme& t) {
  std::string line;
  for (const auto& c : kColumns) line += padR(c.header, c.cells);
  line += padR("NAME", nameCells);
  return fg(t, t.Bronze).Render(line);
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

// Positions of the first count processes in listing order. Ties under less fall back to
// the collection order, which makes this the stable order without sorting the whole list
// when only its head is shown.
std::vector<uint32_t> listingOrder(const std::vector<Process>& procs, size_t count) {
  std::vector<uint32_t> idx(procs.size());
  for (uint32_t i = 0; i < idx.size(); ++i) idx[i] = i;
  auto before = [&](uint32_t a, uint32_t b) {
    if (less(procs[a], procs[b])) return true;
    if (less(procs[b], procs[a])) return false;
    return a < b;
  };
  if (count < idx.size()) {
    std::partial_sort(idx.begin(), idx.begin() + static_cast<std::ptrdiff_t>(count), idx.end(),
                      before);
    idx.resize(count);
  } else {
    std::sort(idx.begin(), idx.end(), before);
  }
  return idx;
}

}  // namespace

bool less(const Process& a, const Process& b) {
  if (a.VRAMBytes != b.VRAMBytes) return a.VRAMBytes > b.VRAMBytes;
  return a.PID < b.PID;
}

std::string renderProcessTable(int w, const viewInput& in, int maxRows) {
  const Theme& t = in.theme;
  const auto& s = in.snap;
  std::vector<std::string> lines;
  if (s.Processes.empty()) {
    std::string text = "no visible GPU clients";
    if (s.DeniedPIDs >= 1) text += std::string(kSep) + decimal(s.DeniedPIDs) + kHidden;
    lines.push_back(muted(text, t));
  } else {
    const int nameCells = std::max(w - 4 - kFixedCells, 6);  // the rest of the inner width
    size_t rows = maxRows < 0 ? 0 : static_cast<size_t>(maxRows);
    lines.reserve(std::min(rows, s.Processes.size()) + 2);
    lines.push_back(headerLine(nameCells, t));
    for (uint32_t i : listingOrder(s.Processes, rows)) {
      lines.push_back(processLine(s.Processes[i], nameCells, t));
    }
    if (s.DeniedPIDs >= 1) lines.push_back(muted(decimal(s.DeniedPIDs) + kHidden, t));
  }
  return panel(w, "Processes", "", lines, t);
}

}  // namespace voltrim::frontend
