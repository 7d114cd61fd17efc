// The record each dashboard frame is drawn from.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "frontend/history.h"
#include "snapshot/snapshot.h"
#include "telvaros-tui-kit/theme/theme.h"

namespace voltrim::frontend {

using tuikit::theme::Color;
using tuikit::theme::Theme;

// Running peak per card index: milliwatts or millidegrees Celsius.
using PeakMap = std::map<int64_t, int64_t>;

// What the body shows: a panel per card, one line per card, or charts of their history.
enum class ViewMode { Cards, Fleet, Graphs };

// The order of the process table: by VRAM then PID (the first), by the load of one engine,
// by PID, by name. Ties keep the first order.
enum class SortOrder { VRAM, Engine3D, EngineCMP, EngineVID, PID, Name };

// The time stamp shown before the first snapshot.
inline constexpr const char* kNoTime = "\u2014";

// Everything one frame shows, as values: two equal inputs draw the same screen, so the
// running dashboard keeps the last one drawn and builds a screen only for a different one.
// The dashboard's model holds the one it shows and changes it in place.
struct viewInput {
  int width = 80;  // below 1: drawn 80 wide
  int height = 0;  // 0 while the terminal size is not yet known
  bool help = false;
  snapshot::Snapshot snap;
  std::string state;
  std::string last = kNoTime;
  std::string kind;
  // What the data is when not this machine's cards: "simulated", "replay of FILE"; else "".
  std::string source;
  bool paused = false;
  std::chrono::nanoseconds refresh{0};
  PeakMap peakPwr;
  PeakMap peakTmp;
  tuikit::theme::Theme theme = tuikit::theme::Default();
  ViewMode view = ViewMode::Cards;
  std::optional<int64_t> focus;  // the index of the one card shown; a card of snap
  SortOrder sort = SortOrder::VRAM;
  int scroll = 0;   // body lines scrolled past; the drawing keeps it within the body
  History history;  // drawn by the fleet and graph views

  bool operator==(const viewInput&) const = default;
};

}  // namespace voltrim::frontend
