// The whole dashboard screen, drawn from one view input.
#pragma once

#include <string>
#include <vector>

#include "frontend/view.h"
#include "snapshot/snapshot.h"
#include "telvaros-tui-kit/components/help.h"

namespace voltrim::frontend {

// The screen text for the input's terminal size: the fleet header, then the body (the help
// overlay, the degraded panel, or the input's view: the card blocks or the fleet panel and
// the process table, or the charts) from the input's scroll offset on, and the two footer
// lines on the last two rows. A screen is exactly the terminal's height (height 0: not yet known,
// nothing is cut) and every line exactly its width in cells (width below 1: 80).
std::string render(const viewInput& in);

// The rows of the footer.
inline constexpr int kFooterLines = 2;

// How far the body of the input's screen scrolls: to max lines at most, by page lines a page.
struct ScrollRange {
  int max = 0;
  int page = 1;
};
ScrollRange scrollRange(const viewInput& in);
// Scrolls the input's body as little as it takes for row (from 0) of the process table to
// show; nothing while the table is not drawn or the height is not known.
void scrollToProcessRow(viewInput& in, int row);

std::string renderFleetHeader(int w, const viewInput& in);
// The rule and the key line, joined by a line feed. The key line gives way to a note, to the
// open filter line, or to the table's keys while it has the focus.
std::string renderFooter(int w, const viewInput& in);
std::string degradedPanel(int w, const viewInput& in);
// The help overlay; its K row says when the signal key is off.
std::string helpView(int w, const viewInput& in);
// "3", "0", or "0 (2 hidden)".
std::string procCountText(const snapshot::Snapshot& s);

// The entries of the help overlay, in order; the first says where the data comes from.
std::vector<tuikit::components::KeyHelp> helpEntries(const viewInput& in);

}  // namespace voltrim::frontend
