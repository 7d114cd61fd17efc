#include "frontend/body.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>

#include "frontend/energy_view.h"
#include "frontend/fleet.h"
#include "frontend/gpu_block.h"
#include "frontend/graphs.h"
#include "frontend/hosts.h"
#include "frontend/primitives.h"
#include "frontend/process_table.h"
#include "frontend/render.h"

namespace voltrim::frontend {
namespace {

using snapshot::GPU;

// The lines [from, from + count) of those there are, as far as there are any.
std::vector<std::string> slice(const std::vector<std::string_view>& lines, int from, int count) {
  const auto size = static_cast<int64_t>(lines.size());
  const int64_t begin = std::clamp<int64_t>(from, 0, size);
  const int64_t end = std::clamp<int64_t>(begin + std::max(count, 0), begin, size);
  return std::vector<std::string>(lines.begin() + begin, lines.begin() + end);
}

// A block drawn whole when any of its lines is wanted.
Block whole(int lines, std::function<std::string()> draw) {
  return Block{lines, [draw = std::move(draw)](int from, int count) {
                 const std::string text = draw();
                 return slice(splitLines(text), from, count);
               }};
}

// A block already drawn.
Block drawn(std::string text) {
  const int lines = 1 + static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  return whole(lines, [text = std::move(text)] { return text; });
}

Block processBlock(int w, const viewInput& in) {
  return Block{processTableLines(in),
               [w, &in](int from, int count) { return processTableWindow(w, in, from, count); }};
}

// The cards the view draws: the focused one, or all.
std::vector<const GPU*> shownCards(const viewInput& in) {
  std::vector<const GPU*> out;
  for (const auto& g : in.snap.GPUs) {
    if (!in.focus || *in.focus == g.Index) out.push_back(&g);
  }
  return out;
}

// Each card's split, then the totals per owner and per user; or a panel that says the source
// keeps no account.
void energyBlocks(int w, const viewInput& in, std::vector<Block>& blocks) {
  if (!energyKept(in.snap)) {
    blocks.push_back(drawn(renderNoEnergyPanel(w, in)));
    return;
  }
  blocks.push_back(
      whole(energySplitPanelLines(in), [w, &in] { return renderEnergySplitPanel(w, in); }));
  for (const bool byOwner : {true, false}) {
    blocks.push_back(whole(energyTotalsPanelLines(in, byOwner),
                           [w, &in, byOwner] { return renderEnergyTotalsPanel(w, in, byOwner); }));
  }
}

}  // namespace

std::vector<Block> bodyBlocks(int w, const viewInput& in, int room) {
  std::vector<Block> blocks;
  if (in.help) {
    blocks.push_back(drawn(helpView(w, in)));
    return blocks;
  }
  // A server's fleet view: every host's cards, then the processes of the fleet or of the
  // focused host.
  if (in.remote && in.view == ViewMode::Fleet && !in.remote->hosts->empty()) {
    blocks.push_back(Block{hostsPanelLines(w, in), [w, &in](int from, int count) {
                             return hostsPanelWindow(w, in, from, count);
                           }});
    blocks.push_back(processBlock(w, in));
    return blocks;
  }
  // A server's fleet carries no energy account, its whole fleet no cards of its own.
  if (in.remote && in.view == ViewMode::Energy) {
    energyBlocks(w, in, blocks);
    return blocks;
  }
  if (in.snap.GPUs.empty()) {
    blocks.push_back(drawn(degradedPanel(w, in)));
    return blocks;
  }
  const std::vector<const GPU*> cards = shownCards(in);
  switch (in.view) {
    case ViewMode::Cards:
      for (const GPU* g : cards) {
        blocks.push_back(whole(gpuBlockLines(), [w, &in, g] { return renderGPUBlock(w, in, *g); }));
      }
      blocks.push_back(processBlock(w, in));
      break;
    case ViewMode::Fleet:
      blocks.push_back(whole(fleetPanelLines(w, in), [w, &in] { return renderFleetPanel(w, in); }));
      if (energyKept(in.snap)) {
        blocks.push_back(
            whole(energySplitPanelLines(in), [w, &in] { return renderEnergySplitPanel(w, in); }));
      }
      blocks.push_back(processBlock(w, in));
      break;
    case ViewMode::Energy:
      energyBlocks(w, in, blocks);
      break;
    case ViewMode::Graphs: {
      const int rows = chartRowsFor(room, static_cast<int>(cards.size()));
      for (const GPU* g : cards) {
        blocks.push_back(whole(graphPanelLines(rows),
                               [w, &in, g, rows] { return renderGraphPanel(w, in, *g, rows); }));
      }
      break;
    }
  }
  return blocks;
}

int bodyLines(const std::vector<Block>& blocks) {
  int64_t n = 0;
  for (const auto& b : blocks) n += b.lines;
  n += std::max<int64_t>(0, static_cast<int64_t>(blocks.size()) - 1);
  return static_cast<int>(std::min<int64_t>(n, INT32_MAX));
}

std::vector<std::string> bodyWindow(const std::vector<Block>& blocks, int from, int count) {
  std::vector<std::string> out;
  int64_t at = 0;  // the body line where the current block starts
  const int64_t end = int64_t{from} + std::max(count, 0);
  for (size_t i = 0; i < blocks.size() && at < end; ++i) {
    if (i > 0) {
      if (at >= from) out.emplace_back();  // the blank line between two blocks
      ++at;
    }
    const int64_t first = std::max<int64_t>(from, at),
                  last = std::min<int64_t>(end, at + blocks[i].lines);
    if (first < last) {
      auto lines = blocks[i].draw(static_cast<int>(first - at), static_cast<int>(last - first));
      for (auto& l : lines) out.push_back(std::move(l));
    }
    at += blocks[i].lines;
  }
  return out;
}

}  // namespace voltrim::frontend
