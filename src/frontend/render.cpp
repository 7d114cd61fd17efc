#include "frontend/render.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string_view>
#include <utility>

#include "base/text.h"
#include "frontend/body.h"
#include "frontend/duration_text.h"
#include "frontend/hosts.h"
#include "frontend/primitives.h"
#include "frontend/process_table.h"
#include "frontend/source.h"
#include "snapshot/format.h"
#include "telvaros-tui-kit/components/pill.h"
#include "telvaros-tui-kit/layout/width.h"
#include "term/style/sanitize.h"

namespace voltrim::frontend {

namespace {

using tuikit::layout::Width;

constexpr std::string_view kResizeNotice = "  … (resize terminal for full telemetry)";

// Sums of outside numbers saturate instead of overflowing.
int64_t addSat(int64_t a, int64_t b) {
  int64_t r;
  if (!__builtin_add_overflow(a, b, &r)) return r;
  return b > 0 ? INT64_MAX : INT64_MIN;
}
uint64_t addSat(uint64_t a, uint64_t b) { return a + b < a ? UINT64_MAX : a + b; }

std::string procCount(uint64_t procs, int64_t denied) {
  if (procs > 0) return std::to_string(procs);
  if (denied <= 0) return "0";
  return "0 (" + decimal(denied) + " hidden)";
}

// The sums of the snapshots' cards and processes: this machine's one, or a fleet's hosts.
std::string sumLine(const std::vector<const snapshot::Snapshot*>& snaps, const Theme& t) {
  int64_t power = 0, hot = 0, denied = 0;
  uint64_t used = 0, total = 0, procs = 0;
  bool allKnown = true;
  for (const snapshot::Snapshot* s : snaps) {
    for (const auto& g : s->GPUs) {
      power = addSat(power, g.PowerMW);
      used = addSat(used, g.VRAMUsedBytes);
      total = addSat(total, g.VRAMTotalBytes);
      allKnown = allKnown && g.VRAMKnown;
      hot = std::max(hot, g.TempMaxMC);
    }
    procs = addSat(procs, uint64_t{s->Processes.size()});
    if (s->DeniedPIDs > 0) denied = addSat(denied, s->DeniedPIDs);
  }
  std::string vram = "n/a";
  if (allKnown) vram = snapshot::HumanBytes(used) + "/" + snapshot::HumanBytes(total);
  return kvRow(
      "SUM",
      {seg("pwr", snapshot::Watts(power), t), seg("vram", vram, t),
       seg("hot", snapshot::Celsius(hot, false), t), seg("procs", procCount(procs, denied), t)},
      t);
}

// A server's fleet: its cards and hosts, their sums, the focused host, the last refresh.
std::vector<std::string> fleetHeaderLines(const viewInput& in) {
  std::vector<std::string> lines{fleetGPULine(in), sumLine(answeringHosts(*in.remote), in.theme)};
  if (std::string host = focusedHostLine(in); !host.empty()) lines.push_back(std::move(host));
  lines.push_back(statusLine(in));
  return lines;
}

// The line at exactly w cells: cut when wider, filled with plain spaces when narrower.
void appendFitted(std::string& out, std::string_view line, int w) {
  int lw = Width(line);
  if (lw > w) {
    std::string cut = fitANSI(line, w);
    out += cut;
    lw = Width(cut);
  } else {
    out += line;
  }
  out.append(static_cast<size_t>(w - lw), ' ');
}

}  // namespace

std::vector<tuikit::components::KeyHelp> helpEntries(const viewInput& in) {
  const char* kill = in.readOnly ? "off: VOLTRIM_READ_ONLY is set, no key sends a signal"
                     : in.remote ? "off: the processes of a server's fleet run on other hosts"
                                 : "send SIGTERM to the selected process, once y answers";
  std::vector<tuikit::components::KeyHelp> keys = {
      {"live", liveText(in)},
      {"q", "quit  ·  Ctrl+C quit"},
      {"p", "pause / resume collection"},
      {"+/-", "faster / slower refresh rate"},
      {"r", "reset session peaks"},
      {"?", "toggle this help / overview"},
      {"data", "machine output: --plain --format v1|v2|prom"},
      {"compat", "Quenrix uses: voltrim --plain --format v2 (frozen)"},
      {"oracle", "VOLTRIM_COLLECTOR=probe / VOLTRIM_EMIT=probe — parity/debug only"},
      {"f", "fleet view: a line per card, then the processes"},
      {"g", "history charts of the focused card, or of every card"},
      {"tab", "focus the next card (shift+tab the previous), or all"},
      {"s", "sort processes: VRAM, 3D, CMP, VID, PID, name, user"},
      {"↑/↓", "scroll: also k/j, PgUp/PgDn, Home/End"},
      {"w", "who: user, service or container, command line (on in the fleet view)"},
      {"/", "filter processes by name, command line, user or owner"},
      {"enter", "select processes: ↑/↓ move the selection, esc goes back to scrolling"},
      {"K", kill},
      {"e", "energy since start: each card's idle, processes, unattributed; per owner, per user"},
  };
  if (in.remote) {
    // A server's fleet: tab, s, f and g act on its hosts.
    for (auto& k : keys) {
      if (k.Key == "f") k.Desc = "with a host focused: the fleet view, or its card panels";
      if (k.Key == "g") k.Desc = "history charts of the focused host's cards (else the first's)";
      if (k.Key == "tab") k.Desc = "focus the next host (shift+tab the previous), or all";
      if (k.Key == "s") k.Desc = "sort hosts and cards: power, temperature, utilisation, name";
      if (k.Key == "e") k.Desc = "energy since start: a server's fleet carries none";
    }
  }
  return keys;
}

std::string procCountText(const snapshot::Snapshot& s) {
  return procCount(s.Processes.size(), s.DeniedPIDs);
}

std::string renderFleetHeader(int w, const viewInput& in) {
  const Theme& t = in.theme;
  const auto& gpus = in.snap.GPUs;
  std::vector<std::string> lines;
  if (in.remote) {
    lines = fleetHeaderLines(in);
  } else if (gpus.empty()) {
    lines.push_back(muted("Telvaros GPU Telemetry · no B70 detected", t));
  } else {
    std::string fleet =
        decimal(static_cast<int64_t>(gpus.size())) + "× " + term::Sanitize(gpus.front().Family());
    lines.push_back(kvRow(
        "GPU",
        {seg("", fleet, t), seg("drv", "xe", t), seg("link", term::Sanitize(gpus.front().Link), t)},
        t));
    lines.push_back(sumLine({&in.snap}, t));
  }
  return panel(w, headerTitle(in), "", lines, t);
}

namespace {

using KeyItem = std::pair<std::string_view, std::string>;

// Key caps, each followed by its description, joined by the separator.
std::string keyItems(const std::vector<KeyItem>& items, const Theme& t) {
  const term::Style text = fg(t, t.Text);
  const std::string sep = fg(t, t.BorderMuted).Render(kSep);
  std::string line;
  for (const auto& [key, desc] : items) {
    if (!line.empty()) line += sep;
    line += tuikit::components::Keycap(key, t);
    text.RenderTo(line, " " + desc);
  }
  return line;
}

// The keys of the table while it has the focus.
std::vector<KeyItem> selectingItems(const viewInput& in) {
  return {{"↑/↓", "select"},
          {"K", in.readOnly ? "off (read-only)"
                : in.remote ? "off (other hosts)"
                            : "SIGTERM"},
          {"/", "filter"},
          {"w", "who"},
          {"esc", "scroll"}};
}

// The open filter line: what is typed so far, and how it ends.
std::string filterLine(const viewInput& in) {
  const Theme& t = in.theme;
  std::string line = tuikit::components::Keycap("/", t) + " ";
  fg(t, t.Value).RenderTo(line, term::Sanitize(in.filter));
  fg(t, t.Gold).RenderTo(line, "▏");
  return line + fg(t, t.BorderMuted).Render(kSep) +
         keyItems({{"enter", "keep"}, {"esc", "clear"}}, t);
}

std::string noteLine(const Note& note, const Theme& t) {
  const Color c = note.kind == Note::Kind::Problem ? t.Warn
                  : note.kind == Note::Kind::Ask   ? t.Gold
                                                   : t.Text;
  term::Style style = fg(t, c);
  if (note.kind == Note::Kind::Ask) style.Bold();
  return style.Render(note.text);
}

}  // namespace

std::string renderFooter(int w, const viewInput& in) {
  const Theme& t = in.theme;
  std::string line;
  if (in.note) {
    line = noteLine(*in.note, t);
  } else if (in.filtering) {
    line = filterLine(in);
  } else {
    line = keyItems(in.selected ? selectingItems(in)
                                : std::vector<KeyItem>{
                                      {"q", "quit"},
                                      {"p", in.paused ? "resume" : "pause"},
                                      {"+/-", "rate (" + durationText(in.refresh) + ")"},
                                      {"r", "reset peaks"},
                                      {"?", "help"},
                                  },
                    t);
    if (in.paused) {
      line += fg(t, t.BorderMuted).Render(kSep);
      fg(t, t.Warn).RenderTo(line, "PAUSED");
    }
  }
  return fg(t, t.Border).Render(repeat("─", w)) + "\n" + fitANSI(line, w);
}

std::string degradedPanel(int w, const viewInput& in) {
  const Theme& t = in.theme;
  std::vector<std::string> lines{fg(t, t.Warn).Render("GPU telemetry unavailable")};
  if (!in.snap.Errs.empty()) {
    std::string reason = "reason: " + term::Sanitize(in.snap.Errs.front());
    lines.push_back(muted(tuikit::layout::Truncate(reason, w - 4), t));
  }
  lines.push_back(muted(in.remote ? "the server's answers have no Intel Arc Pro B70"
                                  : "native collector found no Intel Arc Pro B70",
                        t));
  return panel(w, "GPU", "", lines, t);
}

std::string helpView(int w, const viewInput& in) {
  return tuikit::components::Help("Voltrim · help", helpEntries(in), w, in.theme);
}

namespace {

// Where everything above the footer goes: the header, a blank line, then the body scrolled
// by offset.
struct Layout {
  std::vector<std::string> header;
  std::vector<Block> blocks;
  int avail = INT_MAX;  // rows above the footer; INT_MAX when the height is not known
  int body = 0;         // lines of the body
  int offset = 0;       // body lines scrolled past, within 0 to maxOffset
  int maxOffset = 0;
};

Layout layoutOf(int w, const viewInput& in, int footerLines) {
  Layout l;
  if (in.height >= 1) l.avail = std::max(in.height - footerLines, 1);
  const std::string header = renderFleetHeader(w, in);
  for (auto line : splitLines(header)) l.header.emplace_back(line);
  const int64_t above = static_cast<int64_t>(l.header.size()) + 1;
  const int room =
      l.avail == INT_MAX ? INT_MAX : static_cast<int>(std::max<int64_t>(l.avail - above, 0));
  l.blocks = bodyBlocks(w, in, room);
  l.body = bodyLines(l.blocks);
  if (l.avail != INT_MAX) {
    l.maxOffset = static_cast<int>(std::max<int64_t>(above + l.body - l.avail, 0));
  }
  l.offset = std::clamp(in.scroll, 0, l.maxOffset);
  return l;
}

}  // namespace

void scrollToProcessRow(viewInput& in, int row) {
  const int w = in.width < 1 ? 80 : in.width;
  const Layout l = layoutOf(w, in, kFooterLines);
  if (l.avail == INT_MAX || l.blocks.empty() || !processTableShown(in)) {
    return;
  }
  // The process table is the body's last block.
  const int64_t line = int64_t{bodyLines(l.blocks)} - l.blocks.back().lines + kFirstRowLine + row;
  // The body's rows, less the last one, where the cut-off notice may stand.
  const int64_t rows = std::max<int64_t>(l.avail - static_cast<int64_t>(l.header.size()) - 2, 1);
  int64_t offset = std::min(in.scroll, l.maxOffset);
  if (line < offset) offset = line;
  if (line >= offset + rows) offset = line - rows + 1;
  in.scroll = static_cast<int>(std::clamp<int64_t>(offset, 0, l.maxOffset));
}

ScrollRange scrollRange(const viewInput& in) {
  const int w = in.width < 1 ? 80 : in.width;
  const Layout l = layoutOf(w, in, kFooterLines);
  if (l.avail == INT_MAX) return {0, 1};
  // A page is the body's rows less the one the cut-off notice may take.
  const int rows = l.avail - static_cast<int>(l.header.size()) - 1;
  return {l.maxOffset, std::max(rows - 1, 1)};
}

std::string render(const viewInput& in) {
  const int w = in.width < 1 ? 80 : in.width;
  const std::string footer = renderFooter(w, in);
  const std::vector<std::string_view> footerLines = splitLines(footer);
  const bool fit = in.height >= 1;
  const Layout l = layoutOf(w, in, static_cast<int>(footerLines.size()));

  // Above the footer: the header, a blank line, and the body from the offset on, as far as
  // it can show.
  const int64_t above = static_cast<int64_t>(l.header.size()) + 1;
  const int64_t total = above + l.body - l.offset;
  const int shown =
      static_cast<int>(std::clamp<int64_t>(int64_t{l.avail} - above, 0, l.body - l.offset));
  std::vector<std::string> top = l.header;
  top.emplace_back();
  for (auto& line : bodyWindow(l.blocks, l.offset, shown)) top.push_back(std::move(line));
  if (fit && total > l.avail) {
    top.resize(static_cast<size_t>(l.avail));
    top.back() = fitANSI(muted(kResizeNotice, in.theme), w);
  } else if (fit) {
    top.resize(static_cast<size_t>(l.avail));  // blank rows push the footer down
  }
  std::vector<std::string_view> lines(top.begin(), top.end());
  lines.insert(lines.end(), footerLines.begin(), footerLines.end());
  // A terminal shorter than the footer shows the bottom rows, as it would scroll.
  size_t first = fit && static_cast<int>(lines.size()) > in.height
                     ? lines.size() - static_cast<size_t>(in.height)
                     : 0;

  size_t size = footer.size();
  for (const auto& line : top) size += line.size();
  std::string out;
  out.reserve(size + (lines.size() - first) * (static_cast<size_t>(w) + 1));
  for (size_t i = first; i < lines.size(); ++i) {
    if (i > first) out += '\n';
    appendFitted(out, lines[i], w);
  }
  return out;
}

}  // namespace voltrim::frontend
