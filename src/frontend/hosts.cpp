/*
 * Lays out and draws the fleet panel and the fleet lines of the header. fieldTexts turns a host
 * into five texts, and hostFieldCells sizes them over all hosts by priority so the columns align.
 * layoutOf works out the field widths, card columns and card label width once, and
 * hostsPanelWindow uses that one Layout both to count panel lines and to draw only the requested
 * slice. Each host takes a host line and then ceil(cards / cols) card lines. Stale or missing
 * hosts draw their cards with a theme whose accent colours all become the muted one.
 */
#include "frontend/hosts.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "frontend/duration_text.h"
#include "frontend/fleet.h"
#include "frontend/gpu_block.h"
#include "frontend/primitives.h"
#include "snapshot/format.h"
#include "telvaros-tui-kit/layout/width.h"
#include "term/style/sanitize.h"

namespace voltrim::frontend {
namespace {

using snapshot::GPU;
using snapshot::Host;
using tuikit::layout::Width;

constexpr const char* kTitle = "Fleet";
// Cards under their host's line.
constexpr int kIndent = 2;
// Spaces between two fields of a host line; hostFieldCells counts them in the widths it hands out.
constexpr int kFieldSep = 2;
// A long name yields this much to the other fields; beyond it, they yield.
constexpr int kMinNameCells = 12;

// The fields' order on the line and the index into each per-field array; kHostFields is their
// count.
enum HostField { kName, kCards, kPower, kHot, kAge, kHostFields };
// By priority: what tells a host, then whether its data is current, then what it holds.
constexpr std::array<HostField, kHostFields> kByPriority = {kName, kAge, kCards, kHot, kPower};

// A field's text: a muted label and its value (the name has no label).
struct FieldText {
  std::string label, value;
  // Cells as drawn: a label adds one space before the value, so a 3-cell label and a 5-cell value
  // take 3 + 1 + 5 = 9.
  int cells() const { return label.empty() ? Width(value) : Width(label) + 1 + Width(value); }
};

std::array<FieldText, kHostFields> fieldTexts(const Host& h) {
  // hot starts at 0, so a host with no card, or only readings of 0 or below, shows n/a.
  int64_t power = 0, hot = 0;
  for (const GPU& g : h.Snap.GPUs) {
    // Sums of outside numbers saturate instead of overflowing.
    if (__builtin_add_overflow(power, g.PowerMW, &power)) {
      // The sum pins to the end the overflowing addend pushed toward and stays there for later
      // cards unless one pulls it back.
      power = g.PowerMW > 0 ? INT64_MAX : INT64_MIN;
    }
    hot = std::max(hot, g.TempMaxMC);
  }
  const size_t n = h.Snap.GPUs.size();
  // Missing wins over stale; the state replaces the "age" label, so it still reads when the whole
  // field is dimmed.
  const char* state = h.Missing ? "missing" : h.Stale ? "stale" : "age";
  std::string name = term::Sanitize(h.Instance);
  // An instance that sanitizes to nothing still gets a visible name, keeping the name column
  // non-empty.
  if (name.empty()) name = "—";
  return {FieldText{"", std::move(name)},
          FieldText{"", decimal(static_cast<int64_t>(n)) + (n == 1 ? " card" : " cards")},
          FieldText{"pwr", snapshot::Watts(power)},
          FieldText{"hot", hot > 0 ? snapshot::Celsius(hot, false) : "n/a"},
          FieldText{state, ageText(h.AgeMS)}};
}

// Whose data is not current shows dimmed: every reading in the muted colour.
bool dimmed(const Host& h) { return h.Stale || h.Missing; }

Theme dimmedTheme(const Theme& t) {
  Theme d = t;
  // Every accent colour listed, the bar fill included, becomes the muted text colour; colours not
  // listed, such as the borders, keep the theme's.
  for (Color Theme::*c : {&Theme::Gold, &Theme::Bronze, &Theme::Title, &Theme::Text, &Theme::Value,
                          &Theme::Good, &Theme::Warn, &Theme::Bad, &Theme::BarFill}) {
    d.*c = t.TextMuted;
  }
  return d;
}

std::string nameStyle(std::string_view name, bool focused, bool dim, const Theme& t) {
  // Focus is checked before dimming, so a focused host's name stays marked even when the host is
  // stale or missing.
  if (focused) return markStyle(t.KeycapBg, t.Gold).Bold().Render(name);
  if (dim) return muted(name, t);
  return fg(t, t.Gold).Bold().Render(name);
}

std::string fieldOf(const FieldText& f, bool dim, const Theme& t) {
  // Dimmed, label and value become one muted run, joined by the same single space that cells()
  // counts.
  if (dim) return muted(f.label.empty() ? f.value : f.label + " " + f.value, t);
  return f.label.empty() ? fg(t, t.Text).Render(f.value) : seg(f.label, f.value, t);
}

// How the panel is laid out for the input: the fields of the host lines, and the cards'.
struct Layout {
  std::vector<int> fields;
  int cols = 1;        // cards a line
  int labelCells = 0;  // the widest card label, so that the fields line up from host to host
  int cardCells = 0;   // one card's line
};

// inner is the panel's inside width for a w of at least 8; labelCells is the widest card label
// over every host; fleetColumns picks cols from the width less the indent, the most cards any host
// has and that label width.
Layout layoutOf(int w, const RemoteFleet& f) {
  Layout l;
  const int inner = std::max(w, 8) - 4;
  size_t most = 0;
  for (const Host& h : *f.hosts) {
    most = std::max(most, h.Snap.GPUs.size());
    for (const GPU& g : h.Snap.GPUs) l.labelCells = std::max(l.labelCells, Width(cardLabel(g)));
  }
  l.fields = hostFieldCells(*f.hosts, inner);
  l.cols = fleetColumns(w - kIndent, most, l.labelCells);
  const int cells = inner - kIndent;
  // Two columns split the indented width around the separator: 76 inner cells leave 74, and with a
  // 3-cell separator each card gets (74 − 3) / 2 = 35.
  l.cardCells = l.cols == 2 ? (cells - Width(kFleetColumnSep)) / 2 : cells;
  return l;
}

// One host line plus ceil(cards / cols) card lines: 5 cards in 2 columns take 1 + 3 = 4 rows; a
// host without cards takes only its host line.
int hostRows(const Host& h, int cols) {
  return 1 + static_cast<int>((h.Snap.GPUs.size() + static_cast<size_t>(cols) - 1) /
                              static_cast<size_t>(cols));
}

// The panel's lines: its edges, and each host's line and card lines.
int panelLines(const RemoteFleet& f, const Layout& l) {
  // Summed in 64 bits and capped at INT32_MAX so that a very large fleet cannot wrap the int.
  int64_t n = kPanelEdges;
  for (const Host& h : *f.hosts) n += hostRows(h, l.cols);
  return static_cast<int>(std::min<int64_t>(n, INT32_MAX));
}

std::string cardsLine(const Host& h, size_t first, const Layout& l, bool focused,
                      const viewInput& in, const Theme& t) {
  std::string line(kIndent, ' ');
  const std::string sep = fg(t, t.BorderMuted).Render(kFleetColumnSep);
  // Cards first through first + cols − 1, stopping at the host's last card, so the last line of an
  // odd count in two columns holds one card.
  for (size_t j = first; j < first + static_cast<size_t>(l.cols) && j < h.Snap.GPUs.size(); ++j) {
    const GPU& g = h.Snap.GPUs[j];
    if (j > first) line += sep;
    // Only the focused host's cards keep a history: the fleet's would cost more than it shows.
    line += fleetCardLine(g, focused ? in.history.Of(g.Index) : nullptr, l.cardCells, l.labelCells,
                          false, t);
  }
  return line;
}

std::string sortWords(HostSort o) {
  switch (o) {
    case HostSort::Power:
      return "by power";
    case HostSort::Temp:
      return "by temperature";
    case HostSort::Util:
      return "by utilisation";
    case HostSort::Name:
      break;
  }
  return "by name";
}

}  // namespace

// Each field's width is its widest text over all hosts. Fields join in kByPriority order, each
// after the first paying kFieldSep, and the first that does not fit ends the loop, so every lower
// priority gets 0 too. The name first asks at most kMinNameCells and afterwards takes back what is
// left, up to its widest.
std::vector<int> hostFieldCells(const std::vector<Host>& hosts, int cells) {
  std::array<int, kHostFields> widest{};
  for (const Host& h : hosts) {
    const auto texts = fieldTexts(h);
    for (size_t i = 0; i < kHostFields; ++i) widest[i] = std::max(widest[i], texts[i].cells());
  }
  std::vector<int> out(kHostFields, 0);
  int used = 0;
  // With cells 40 and widest texts name 20, age 9, cards 7, hot 9: name 12, used 12; age 9 + 2
  // makes 23; cards 7 + 2 makes 32; hot would make 43, so hot and power get 0; the name then grows
  // by min(8, 20 − 12) = 8 to 20.
  for (const HostField i : kByPriority) {
    const int want = i == kName ? std::min(widest[i], kMinNameCells) : widest[i];
    const int need = want + (used > 0 ? kFieldSep : 0);
    if (used + need > cells) {
      if (i == kName) out[i] = used = std::max(cells, 0);  // a name cut short, and nothing else
      break;
    }
    out[i] = want;
    used += need;
  }
  if (out[kName] > 0) {
    const int grow = std::clamp(cells - used, 0, std::max(widest[kName] - out[kName], 0));
    out[kName] += grow;
  }
  return out;
}

std::string hostLine(const Host& h, const std::vector<int>& fields, int cells, bool focused,
                     const Theme& t) {
  const auto texts = fieldTexts(h);
  const bool dim = dimmed(h);
  std::string out;
  int used = 0;
  // Each kept field is padded to its column, so the next one starts at the same cell on every host
  // line; a field of 0 cells is left out along with its separator.
  for (size_t i = 0; i < kHostFields; ++i) {
    const int c = fields[i];
    if (c <= 0) continue;
    if (used > 0) {
      out.append(kFieldSep, ' ');
      used += kFieldSep;
    }
    if (i == kName) {
      out += nameStyle(padR(texts[i].value, c), focused, dim, t);
    } else {
      out += fieldOf(texts[i], dim, t);
      out.append(static_cast<size_t>(max0(c - texts[i].cells())), ' ');
    }
    used += c;
  }
  // The whole line is padded out to cells so the panel's right edge lines up.
  out.append(static_cast<size_t>(max0(cells - used)), ' ');
  return out;
}

int hostsPanelLines(int w, const viewInput& in) {
  // Without a remote fleet the panel is only its edges, and hostsPanelWindow returns no lines.
  if (!in.remote) return kPanelEdges;
  return panelLines(*in.remote, layoutOf(w, *in.remote));
}

std::vector<std::string> hostsPanelWindow(int w, const viewInput& in, int from, int count) {
  std::vector<std::string> out;
  if (!in.remote) return out;
  const RemoteFleet& f = *in.remote;
  const Theme& t = in.theme;
  const Theme dim = dimmedTheme(t);
  const int width = std::max(w, 8);  // as panel draws it
  // The layout looks at every host and card: worked out once for the window.
  const Layout l = layoutOf(w, f);
  const int total = panelLines(f, l);
  from = std::max(from, 0);
  // The end is taken in 64 bits so that from plus a large count cannot overflow; a count of 0 or
  // below yields nothing.
  const int to = static_cast<int>(std::min<int64_t>(int64_t{from} + std::max(count, 0), total));
  if (from >= to) return out;
  if (from == 0) {
    const std::string title = std::string(kTitle) + " · " + sortWords(f.sort);
    out.push_back(topBorder(width, title, "", t.Surface, t));
  }
  int64_t at = 1;  // the panel line of the current host's line
  for (const Host& h : *f.hosts) {
    const int rows = hostRows(h, l.cols);
    if (at >= to) break;
    if (at + rows <= from) {
      at += rows;
      continue;
    }
    // Focus matches by instance; with no focus set, no host is focused.
    const bool focused = f.focus && *f.focus == h.Instance;
    for (int r = 0; r < rows; ++r) {
      if (at + r < from || at + r >= to) continue;
      // Card row r, counted from 1, starts at card (r − 1) · cols; a dimmed host's cards take the
      // muted theme, while its host line dims through hostLine itself.
      const std::string line =
          r == 0 ? hostLine(h, l.fields, width - 4, focused, t)
                 : cardsLine(h, static_cast<size_t>(r - 1) * static_cast<size_t>(l.cols), l,
                             focused, in, dimmed(h) ? dim : t);
      out.push_back(panelLine(width, line, t));
    }
    at += rows;
  }
  // The bottom border is added only when the panel's last line falls inside the window.
  if (total - 1 >= from && total - 1 < to) out.push_back(panelBottom(width, t));
  return out;
}

// Stale hosts still count; only missing ones are left out. The pointers refer into f.hosts and
// hold only while that vector is unchanged.
std::vector<const snapshot::Snapshot*> answeringHosts(const RemoteFleet& f) {
  std::vector<const snapshot::Snapshot*> out;
  for (const Host& h : *f.hosts) {
    if (!h.Missing) out.push_back(&h.Snap);
  }
  return out;
}

std::string fleetGPULine(const viewInput& in) {
  const Theme& t = in.theme;
  const RemoteFleet& f = *in.remote;
  // A host that is both stale and missing counts once, as missing; cards are summed over answering
  // hosts only.
  int64_t cards = 0, stale = 0, missing = 0;
  const GPU* first = nullptr;
  for (const Host& h : *f.hosts) {
    stale += h.Stale && !h.Missing ? 1 : 0;
    missing += h.Missing ? 1 : 0;
    if (h.Missing) continue;
    cards += static_cast<int64_t>(h.Snap.GPUs.size());
    // The family shown is the first card's of the first answering host that has one.
    if (first == nullptr && !h.Snap.GPUs.empty()) first = &h.Snap.GPUs.front();
  }
  std::vector<std::string> values;
  if (first != nullptr) {
    values.push_back(seg("", decimal(cards) + "× " + term::Sanitize(first->Family()), t));
  } else {
    values.push_back(muted(f.answered ? "no B70 card in the answers" : "no answer yet", t));
  }
  values.push_back(seg("hosts", decimal(static_cast<int64_t>(f.hosts->size())), t));
  if (stale > 0) values.push_back(seg("stale", decimal(stale), t));
  if (missing > 0) values.push_back(seg("missing", decimal(missing), t));
  return kvRow("GPU", values, t);
}

std::string focusedHostLine(const viewInput& in) {
  const RemoteFleet& f = *in.remote;
  const Theme& t = in.theme;
  // The position shown is 1-based in the hosts' shown order; when no host matches the focus, the
  // result is the empty string.
  for (size_t i = 0; i < f.hosts->size(); ++i) {
    const Host& h = (*f.hosts)[i];
    if (!f.focus || *f.focus != h.Instance) continue;
    const auto texts = fieldTexts(h);
    std::vector<std::string> values = {
        nameStyle(texts[kName].value, true, false, t),
        muted("focused " + decimal(static_cast<int64_t>(i) + 1) + " of " +
                  decimal(static_cast<int64_t>(f.hosts->size())),
              t)};
    // The fields after the name follow in line order, dimmed with the host as on the panel, with
    // no column widths applied.
    for (size_t k = kCards; k < kHostFields; ++k) values.push_back(fieldOf(texts[k], dimmed(h), t));
    return kvRow("HOST", values, t);
  }
  return "";
}

std::string statusLine(const viewInput& in) {
  const RemoteFleet& f = *in.remote;
  const Theme& t = in.theme;
  const std::string text = term::Sanitize(f.status);
  std::string value;
  // A failing refresh takes the warning colour even after earlier answers; before any answer the
  // text is muted.
  if (f.failing) {
    value = fg(t, t.Warn).Render(text);
  } else if (f.answered) {
    value = fg(t, t.Text).Render(text);
  } else {
    value = muted(text, t);
  }
  return kvRow("PROM", {value}, t);
}

}  // namespace voltrim::frontend
