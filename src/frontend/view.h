// The record each dashboard frame is drawn from.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "frontend/history.h"
#include "frontend/remote_view.h"
#include "snapshot/snapshot.h"
#include "telvaros-tui-kit/theme/theme.h"

namespace voltrim::frontend {

using tuikit::theme::Color;
using tuikit::theme::Theme;

// Running peak per card index: milliwatts or millidegrees Celsius.
using PeakMap = std::map<int64_t, int64_t>;

// What the body shows: a panel per card, one line per card, charts of their history, or where
// their energy went.
enum class ViewMode { Cards, Fleet, Graphs, Energy };

// The views that draw the process table under their panels.
inline bool showsProcesses(ViewMode v) { return v == ViewMode::Cards || v == ViewMode::Fleet; }

// The order of the process table: by VRAM then PID (the first), by the load of one engine,
// by PID, by name, by user. Ties keep the first order. A server's fleet lists the busiest
// first (the sum of a process's loads), an order of its own that "s" does not step to.
enum class SortOrder { VRAM, Engine3D, EngineCMP, EngineVID, PID, Name, User, Busy };

// The process row the table's selection is on: the process (its PID and card), and the row
// it was last seen in, where the selection stays when that process is no longer listed.
struct Selection {
  int64_t PID = 0;
  int64_t GPUIndex = 0;
  int row = 0;

  bool operator==(const Selection&) const = default;
};

// A line the footer shows in place of its keys until the next key: what became of a key, or
// a question waiting for its answer.
struct Note {
  enum class Kind { Info, Ask, Problem };
  std::string text;  // made safe to draw
  Kind kind = Kind::Info;

  bool operator==(const Note&) const = default;
};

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
  // Who runs each process (user, owner, command line) in the process table: off by default
  // under the card panels, whose table keeps its columns, on in the fleet view.
  bool whoCards = false;
  bool whoFleet = true;
  std::string filter;      // the table lists the processes whose texts hold it, in any case
  bool filtering = false;  // the filter line is open and takes the keys
  // The process table has the focus: the arrow keys move this selection instead of
  // scrolling. None while scrolling.
  std::optional<Selection> selected;
  std::optional<Note> note;
  bool readOnly = false;  // no key sends a signal (VOLTRIM_READ_ONLY)
  // A server's fleet, when the dashboard reads one instead of this machine.
  std::optional<RemoteFleet> remote;

  bool operator==(const viewInput&) const = default;
};

}  // namespace voltrim::frontend
