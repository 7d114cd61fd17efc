#include "frontend/render.h"

#include <algorithm>
#include <climits>
#include <string_view>

#include "base/text.h"
#include "frontend/duration_text.h"
#include "frontend/gpu_block.h"
#include "frontend/primitives.h"
#include "frontend/process_table.h"
#include "snapshot/format.h"
#include "telvaros-tui-kit/components/pill.h"
#include "telvaros-tui-kit/layout/width.h"
#include "term/style/sanitize.h"

namespace voltrim::frontend {

namespace {

using tuikit::layout::Width;

constexpr std::string_view kResizeNotice = "  … (resize terminal for full telemetry)";

int countLines(std::string_view s) {
  return 1 + static_cast<int>(std::count(s.begin(), s.end(), '\n'));
}

std::vector<std::string_view> splitLines(std::string_view s) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (true) {
    size_t nl = s.find('\n', start);
    out.push_back(s.substr(start, nl == std::string_view::npos ? nl : nl - start));
    if (nl == std::string_view::npos) return out;
    start = nl + 1;
  }
}

// Sums of outside numbers saturate instead of overflowing.
int64_t addSat(int64_t a, int64_t b) {
  int64_t r;
  if (!__builtin_add_overflow(a, b, &r)) return r;
  return b > 0 ? INT64_MAX : INT64_MIN;
}
uint64_t addSat(uint64_t a, uint64_t b) { return a + b < a ? UINT64_MAX : a + b; }

std::string sumLine(const viewInput& in) {
  const Theme& t = in.theme;
  int64_t power = 0, hot = 0;
  uint64_t used = 0, total = 0;
  bool allKnown = true;
  for (const auto& g : in.snap.GPUs) {
    power = addSat(power, g.PowerMW);
    used = addSat(used, g.VRAMUsedBytes);
    total = addSat(total, g.VRAMTotalBytes);
    allKnown = allKnown && g.VRAMKnown;
    hot = std::max(hot, g.TempMaxMC);
  }
  std::string vram = "n/a";
  if (allKnown) vram = snapshot::HumanBytes(used) + "/" + snapshot::HumanBytes(total);
  return kvRow(
      "SUM",
      {seg("pwr", snapshot::Watts(power), t), seg("vram", vram, t),
       seg("hot", snapshot::Celsius(hot, false), t), seg("procs", procCountText(in.snap), t)},
      t);
}

// The text body of the screen: the blocks under the header. With a known height, blocks
// past the last shown line are not drawn: the fitting would drop them anyway.
std::vector<std::string> topBlocks(int w, const viewInput& in, int avail) {
  std::vector<std::string> blocks{renderFleetHeader(w, in)};
  int lines = countLines(blocks.back());
  if (in.help) {
    blocks.push_back(helpView(w, in.theme));
  } else if (in.snap.GPUs.empty()) {
    blocks.push_back(degradedPanel(w, in));
  } else {
    for (const auto& g : in.snap.GPUs) {
      if (lines > avail) return blocks;
      blocks.push_back(renderGPUBlock(w, in, g));
      lines += 1 + countLines(blocks.back());
    }
    if (lines > avail) return blocks;
    // Rows past avail - lines can never be shown; drawing that many keeps the table taller
    // than the room whenever the full table would be.
    blocks.push_back(renderProcessTable(w, in, avail == INT_MAX ? INT_MAX : avail - lines));
  }
  return blocks;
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

std::vector<tuikit::components::KeyHelp> helpEntries() {
  return {
      {"live", "native, standalone telemetry from sysfs, hwmon, procfs and DRM"},
      {"q", "quit  ·  Ctrl+C quit"},
      {"p", "pause / resume collection"},
      {"+/-", "faster / slower refresh rate"},
      {"r", "reset session peaks"},
      {"?", "toggle this help / overview"},
      {"data", "machine output: --plain --format v1|v2|prom"},
      {"compat", "Quenrix uses: voltrim --plain --format v2 (frozen)"},
      {"oracle", "VOLTRIM_COLLECTOR=probe / VOLTRIM_EMIT=probe — parity/debug only"},
  };
}

std::string procCountText(const snapshot::Snapshot& s) {
  if (!s.Processes.empty()) return decimal(static_cast<int64_t>(s.Processes.size()));
  if (s.DeniedPIDs <= 0) return "0";
  return "0 (" + decimal(s.DeniedPIDs) + " hidden)";
}

std::string renderFleetHeader(int w, const viewInput& in) {
  const Theme& t = in.theme;
  const auto& gpus = in.snap.GPUs;
  std::vector<std::string> lines;
  if (gpus.empty()) {
    lines.push_back(muted("Telvaros GPU Telemetry · no B70 detected", t));
  } else {
    std::string fleet =
        decimal(static_cast<int64_t>(gpus.size())) + "× " + term::Sanitize(gpus.front().Family());
    lines.push_back(kvRow(
        "GPU",
        {seg("", fleet, t), seg("drv", "xe", t), seg("link", term::Sanitize(gpus.front().Link), t)},
        t));
    lines.push_back(sumLine(in));
  }
  return panel(w, "◆ Voltrim", "", lines, t);
}

std::string renderFooter(int w, const viewInput& in) {
  const Theme& t = in.theme;
  const term::Style text = fg(t, t.Text);
  const std::string sep = fg(t, t.BorderMuted).Render(kSep);
  const std::pair<std::string_view, std::string> items[] = {
      {"q", "quit"},
      {"p", in.paused ? "resume" : "pause"},
      {"+/-", "rate (" + durationText(in.refresh) + ")"},
      {"r", "reset peaks"},
      {"?", "help"},
  };
  std::string line;
  for (const auto& [key, desc] : items) {
    if (!line.empty()) line += sep;
    line += tuikit::components::Keycap(key, t);
    text.RenderTo(line, " " + desc);
  }
  if (in.paused) {
    line += sep;
    fg(t, t.Warn).RenderTo(line, "PAUSED");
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
  lines.push_back(muted("native collector found no Intel Arc Pro B70", t));
  return panel(w, "GPU", "", lines, t);
}

std::string helpView(int w, const Theme& t) {
  return tuikit::components::Help("Voltrim · help", helpEntries(), w, t);
}

std::string render(const viewInput& in) {
  const int w = in.width < 1 ? 80 : in.width;
  const std::string footer = renderFooter(w, in);
  const std::vector<std::string_view> footerLines = splitLines(footer);
  const bool fit = in.height >= 1;
  const int avail = fit ? std::max(in.height - static_cast<int>(footerLines.size()), 1) : INT_MAX;

  const std::string top = tuikit::layout::Stack(topBlocks(w, in, avail));
  std::vector<std::string_view> lines = splitLines(top);
  std::string notice;
  if (fit && static_cast<int>(lines.size()) > avail) {
    lines.resize(static_cast<size_t>(avail));
    notice = fitANSI(muted(kResizeNotice, in.theme), w);
    lines.back() = notice;
  } else if (fit) {
    lines.resize(static_cast<size_t>(avail));  // blank rows push the footer down
  }
  lines.insert(lines.end(), footerLines.begin(), footerLines.end());
  // A terminal shorter than the footer shows the bottom rows, as it would scroll.
  size_t first = fit && static_cast<int>(lines.size()) > in.height
                     ? lines.size() - static_cast<size_t>(in.height)
                     : 0;

  std::string out;
  out.reserve(top.size() + footer.size() + (lines.size() - first) * (static_cast<size_t>(w) + 1));
  for (size_t i = first; i < lines.size(); ++i) {
    if (i > first) out += '\n';
    appendFitted(out, lines[i], w);
  }
  return out;
}

}  // namespace voltrim::frontend
