#include "frontend/table_keys.h"

#include <cstring>
#include <optional>

#include "base/text.h"
#include "frontend/primitives.h"
#include "frontend/process_table.h"
#include "frontend/render.h"
#include "term/style/sanitize.h"

namespace voltrim::frontend {
namespace {

// Longer filters than this are no use on a screen, and are not taken.
constexpr size_t kMaxFilterBytes = 256;

void note(viewInput& s, std::string text, Note::Kind kind) { s.note = Note{std::move(text), kind}; }

// A key that types one printable character (a named key such as "up" is more than one).
bool isText(const std::string& key) {
  if (key.empty()) return false;
  const base::Rune r = base::DecodeRune(key);
  return r.rune >= 0 && static_cast<size_t>(r.size) == key.size() && base::IsPrint(r.rune);
}

void dropLastCharacter(std::string& s) {
  size_t at = s.size();
  while (at > 0 && (static_cast<unsigned char>(s[at - 1]) & 0xc0) == 0x80) at--;  // continuation
  s.resize(at > 0 ? at - 1 : 0);
}

// How a key moves the selection: by rows, by pages, or to the first (-1) or last (1) row.
struct Move {
  int rows = 0, pages = 0, end = 0;
};

std::optional<Move> moveOf(const std::string& key) {
  if (key == "up" || key == "k") return Move{.rows = -1};
  if (key == "down" || key == "j") return Move{.rows = 1};
  if (key == "pgup") return Move{.pages = -1};
  if (key == "pgdown") return Move{.pages = 1};
  if (key == "home") return Move{.end = -1};
  if (key == "end") return Move{.end = 1};
  return std::nullopt;
}

void moveSelection(viewInput& s, const Move& move) {
  const std::vector<uint32_t> order = processOrder(s);
  if (order.empty()) return;
  int row = selectedRow(s, order).value_or(0);
  row += move.rows + move.pages * scrollRange(s).page;
  if (move.end != 0) row = move.end < 0 ? 0 : static_cast<int>(order.size()) - 1;
  selectRow(s, order, row);
  if (const auto at = selectedRow(s, order)) scrollToProcessRow(s, *at);
}

void askKill(Model& m) {
  viewInput& s = m.shown;
  if (s.readOnly) {
    note(s, std::string("K is off: ") + kReadOnlyVar + " is set", Note::Kind::Problem);
    return;
  }
  // A PID of another host names nothing here, or worse, another process.
  if (s.remote) {
    note(s, "K is off: the processes of a server's fleet run on other hosts", Note::Kind::Problem);
    return;
  }
  const snapshot::Process* p = s.selected ? selectedProcess(s) : nullptr;
  if (p == nullptr) {
    note(s, "no process selected: enter selects one in the table", Note::Kind::Info);
    return;
  }
  const std::string label = processLabel(*p);
  if (!m.pidfds.Holds(p->PID, p->StartTicks)) {
    note(s, "cannot signal " + label + ": it is not a process this dashboard holds a handle on",
         Note::Kind::Problem);
    return;
  }
  m.confirming = Model::Target{p->PID, p->StartTicks, label};
  note(s, std::string("send ") + kKillSignalName + " to " + label + "? y/N", Note::Kind::Ask);
}

}  // namespace

std::string processLabel(const snapshot::Process& p) {
  std::string label = decimal(p.PID) + " ";
  label += base::TrimSpace(p.Name).empty() ? "—" : term::Sanitize(p.Name);
  if (!p.User.empty()) label += " (" + term::Sanitize(p.User) + ")";
  return label;
}

bool filterKey(viewInput& s, const std::string& key) {
  if (!s.filtering) return false;
  if (key == "enter") {
    s.filtering = false;
  } else if (key == "esc") {
    s.filter.clear();
    s.filtering = false;
  } else if (key == "backspace" || key == "ctrl+h") {
    dropLastCharacter(s.filter);
  } else if (key == "ctrl+u") {
    s.filter.clear();
  } else if (isText(key) && s.filter.size() + key.size() <= kMaxFilterBytes) {
    s.filter += key;
  }
  settleSelection(s);
  return true;
}

void answerKill(Model& m, const std::string& key) {
  viewInput& s = m.shown;
  const Model::Target t = *m.confirming;
  m.confirming.reset();
  if (key != "y") {
    note(s, "nothing sent to " + t.label, Note::Kind::Info);
    return;
  }
  int err = 0;
  switch (m.pidfds.Send(t.PID, t.StartTicks, kKillSignal, &err)) {
    case Sent::Done:
      note(s, std::string("sent ") + kKillSignalName + " to " + t.label, Note::Kind::Info);
      break;
    case Sent::Refused:
      note(s, "not permitted to signal " + t.label + ": another user's process",
           Note::Kind::Problem);
      break;
    case Sent::Gone:
      note(s, t.label + " has already ended: nothing sent", Note::Kind::Problem);
      break;
    case Sent::NoHandle:
      note(s, "cannot signal " + t.label + ": its handle is gone", Note::Kind::Problem);
      break;
    case Sent::Failed:
      note(s, "could not signal " + t.label + ": " + std::strerror(err), Note::Kind::Problem);
      break;
  }
}

bool tableKey(Model& m, const std::string& key) {
  viewInput& s = m.shown;
  if (key == "w") {
    bool& who = s.view == ViewMode::Fleet ? s.whoFleet : s.whoCards;
    who = !who;
  } else if (key == "/") {
    s.filtering = true;
  } else if (key == "enter" && processTableShown(s)) {
    const std::vector<uint32_t> order = processOrder(s);
    selectRow(s, order, s.selected ? selectedRow(s, order).value_or(0) : 0);
    if (const auto at = selectedRow(s, order)) scrollToProcessRow(s, *at);
  } else if (key == "K") {
    askKill(m);
  } else if (const auto move = moveOf(key); move && s.selected && processTableShown(s)) {
    moveSelection(s, *move);
  } else {
    return false;
  }
  return true;
}

}  // namespace voltrim::frontend
