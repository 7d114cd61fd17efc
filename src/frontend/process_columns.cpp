#include "frontend/process_columns.h"

#include <algorithm>
#include <cctype>
#include <iterator>

#include "base/text.h"
#include "frontend/fleet_model.h"
#include "frontend/primitives.h"
#include "frontend/process_table.h"
#include "snapshot/format.h"
#include "snapshot/owner.h"
#include "telvaros-tui-kit/layout/width.h"
#include "term/style/sanitize.h"

namespace voltrim::frontend {

namespace {

using snapshot::Process;

constexpr int kPIDCells = 7, kGPUCells = 4, kVRAMCells = 9, kLoadCells = 5, kMinNameCells = 6;
constexpr int kEngineCount = static_cast<int>(std::size(snapshot::kEngines));
constexpr int kFixedCells = kPIDCells + kGPUCells + kVRAMCells + kEngineCount * kLoadCells;
// Who runs each process: a user name, and a unit or container; NAME keeps room for a command
// name beside them, and shows the command line only where it is wider than a command name
// (15 bytes at most, and the gap).
constexpr int kUserCells = 10, kOwnerCells = 20, kWhoMinNameCells = 12, kCommCells = 16;
// And what each process cost, where the source keeps an energy account: "12345" watt-hours.
constexpr int kWhCells = 7;

std::string orDash(std::string_view text) {
  if (base::TrimSpace(text).empty()) return "—";
  return term::Sanitize(text);
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// A who text cut one cell short of its column, so that the next column keeps its gap.
std::string whoCell(std::string_view text, int cells) { return padR(orDash(text), cells - 1); }

// The command line in cells cells: whole where it fits; else with the directory of its
// program left out, so that the name comes first and the arguments follow as far as they go.
std::string commandText(const Process& p, int cells) {
  std::string cmd = orDash(p.Cmdline.empty() ? p.Name : p.Cmdline);
  if (tuikit::layout::Width(cmd) < cells) return cmd;
  const size_t space = cmd.find(' ');
  const size_t slash = cmd.rfind('/', space == std::string::npos ? std::string::npos : space - 1);
  if (slash != std::string::npos && slash + 1 < cmd.size() && cmd[slash + 1] != ' ') {
    cmd.erase(0, slash + 1);
  }
  return cmd;
}

bool hasOwner(const Process& p) {
  return !p.Unit.empty() || !p.Container.empty() || !p.PodUID.empty();
}

// The host of a process of a server's whole fleet, whose processes come host after host.
std::string hostOf(const viewInput& in, const Process& p) {
  const auto at = static_cast<size_t>(&p - in.snap.Processes.data());
  const snapshot::Host* h = processHost(*in.remote, at);
  return h != nullptr ? term::Sanitize(h->Instance) : "";
}

// A server's whole fleet lists each process's host last, as wide as the widest (within
// limits); 0: no such column.
int hostCellsOf(const viewInput& in) {
  constexpr int kMinHostCells = 5, kMaxHostCells = 24;  // "HOST" and a space; a long name cut
  if (!in.remote || in.remote->focus) return 0;
  int cells = kMinHostCells;
  for (const auto& h : *in.remote->hosts) {
    if (!h.Snap.Processes.empty())
      cells = std::max(cells, tuikit::layout::Width(term::Sanitize(h.Instance)));
  }
  return std::min(cells, kMaxHostCells);
}

}  // namespace

TableLayout tableLayout(int w, const viewInput& in, const std::vector<uint32_t>& idx) {
  TableLayout l;
  l.hostCells = hostCellsOf(in);
  const int inner = w - 4 - l.hostCells;
  l.nameCells = std::max(inner - kFixedCells, kMinNameCells);  // the rest of the line
  if (!whoShown(in)) return l;
  const auto& procs = in.snap.Processes;
  // A column none of the rows has a value for says nothing, and is left out.
  const bool anyUser =
      std::any_of(idx.begin(), idx.end(), [&](uint32_t i) { return !procs[i].User.empty(); });
  const bool anyOwner =
      std::any_of(idx.begin(), idx.end(), [&](uint32_t i) { return hasOwner(procs[i]); });
  const bool anyEnergy =
      std::any_of(idx.begin(), idx.end(), [&](uint32_t i) { return procs[i].EnergyUJ >= 0; });
  int used = kFixedCells;
  l.user = anyUser && used + kUserCells + kWhoMinNameCells <= inner;
  if (l.user) used += kUserCells;
  // Wh goes before USER as the table narrows, never after.
  l.wh = anyEnergy && (l.user || !anyUser) && used + kWhCells + kWhoMinNameCells <= inner;
  if (l.wh) used += kWhCells;
  l.owner = anyOwner && used + kOwnerCells + kWhoMinNameCells <= inner;
  if (l.owner) used += kOwnerCells;
  l.nameCells = std::max(inner - used, kMinNameCells);
  l.cmdline = l.nameCells > kCommCells;
  return l;
}

std::vector<Column> tableColumns(const TableLayout& l, const viewInput& in) {
  std::vector<Column> cols = {
      {"pid", "PID", kPIDCells, &Theme::Text, [](const Process& p) { return decimal(p.PID); }},
      {"gpu", "GPU", kGPUCells, &Theme::Text, [](const Process& p) { return decimal(p.GPUIndex); }},
      {"vram", "VRAM", kVRAMCells, &Theme::Value,
       [](const Process& p) { return snapshot::HumanBytes(p.VRAMBytes); }},
  };
  if (l.user) {
    cols.push_back({"user", "USER", kUserCells, &Theme::Value,
                    [](const Process& p) { return whoCell(p.User, kUserCells); }});
  }
  for (const auto& e : snapshot::kEngines) {
    const bool joins = cols.back().key != "vram" && cols.back().key != "user";
    cols.push_back({e.Label, upper(e.Label), kLoadCells, &Theme::Text,
                    [load = e.Proc](const Process& p) { return snapshot::Percent(p.*load); },
                    joins});
  }
  if (l.wh) {
    cols.push_back({"wh", "Wh", kWhCells, &Theme::Value, [](const Process& p) {
                      return p.EnergyUJ < 0
                                 ? std::string("—")
                                 : snapshot::WattHoursNumber(static_cast<uint64_t>(p.EnergyUJ));
                    }});
  }
  if (l.owner) {
    cols.push_back({"owner", "OWNER", kOwnerCells, &Theme::Value,
                    [](const Process& p) { return whoCell(snapshot::OwnerText(p), kOwnerCells); }});
  }
  if (l.cmdline) {
    cols.push_back({"name", "NAME", l.nameCells, &Theme::Text,
                    [cells = l.nameCells](const Process& p) { return commandText(p, cells); }});
  } else {
    cols.push_back({"name", "NAME", l.nameCells, &Theme::Text,
                    [](const Process& p) { return orDash(p.Name); }});
  }
  if (l.hostCells > 0) {
    cols.push_back({"host", "HOST", l.hostCells, &Theme::Text,
                    [&in](const Process& p) { return hostOf(in, p); }});
  }
  return cols;
}

}  // namespace voltrim::frontend
