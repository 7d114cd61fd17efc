// The process table's keys fed to Update: the focus moving between scrolling and selecting,
// the filter line, and the signal, which only K then y sends, through the handle opened
// when the process was listed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "frontend/app.h"
#include "frontend/process_table.h"
#include "frontend/render.h"
#include "screen_fixtures.h"

namespace voltrim::frontend {
namespace {

term::Cmd send(Model& m, const term::Msg& msg) {
  auto [next, cmd] = Update(std::move(m), msg);
  m = std::move(next);
  return cmd;
}

term::Cmd key(Model& m, const std::string& k) { return send(m, term::KeyMsg{k}); }

void keys(Model& m, std::initializer_list<const char*> ks) {
  for (const char* k : ks) key(m, k);
}

// The system as the handles see it: which process each PID is now, and what a signal meets.
struct FakeSystem {
  std::map<int64_t, uint64_t> startTicks;  // the process under each PID now
  std::map<int, int64_t> opened;           // descriptor -> PID
  std::vector<std::pair<int64_t, int>> sent;
  int answer = 0;  // the errno value a signal meets

  SignalEffects effects() {
    return {
        [this](int64_t pid) {
          if (!startTicks.contains(pid)) {
            errno = ESRCH;
            return -1;
          }
          const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
          opened[fd] = pid;
          return fd;
        },
        [this](int64_t pid) { return startTicks.contains(pid) ? startTicks[pid] : 0; },
        [this](int fd, int sig) {
          sent.emplace_back(opened.at(fd), sig);
          return answer;
        },
    };
  }
};

snapshot::Snapshot whoSnapshot() {
  snapshot::Snapshot s;
  s.GPUs.resize(1);
  s.Processes = testing::whoProcesses();
  return s;
}

// A dashboard at 100x24 that has taken a snapshot of the who processes, its handles on the
// fake system, where every process listed is the one under its PID.
Model whoModel(FakeSystem& sys, const base::GetenvFunc& getenv = nullptr) {
  Model m = New(nullptr, getenv);
  m.pidfds = Pidfds(sys.effects());
  for (const auto& p : testing::whoProcesses()) sys.startTicks[p.PID] = p.StartTicks;
  send(m, term::WindowSizeMsg{100, 24});
  send(m, snapMsg{whoSnapshot()});
  return m;
}

int64_t selectedPID(const Model& m) {
  const snapshot::Process* p = selectedProcess(m.shown);
  return p == nullptr ? 0 : p->PID;
}

// Down scrolls until enter gives the table the focus; then the arrow keys move the selection
// (the body scrolling along to keep it in sight), and esc gives the focus back.
TEST(TableKeys, FocusMovesBetweenScrollingAndSelecting) {
  FakeSystem sys;
  Model m = whoModel(sys);
  key(m, "down");
  EXPECT_EQ(m.shown.scroll, 1);
  EXPECT_FALSE(m.shown.selected);
  key(m, "enter");
  EXPECT_EQ(selectedPID(m), 4242);  // the first row
  struct {
    const char* key;
    int64_t pid;
  } steps[] = {{"down", 5150}, {"j", 7007}, {"up", 5150},   {"end", 9999},
               {"down", 9999}, {"k", 8080}, {"home", 4242}, {"pgdown", 9999}};
  for (const auto& s : steps) {
    key(m, s.key);
    EXPECT_EQ(selectedPID(m), s.pid) << s.key;
    EXPECT_NE(render(m.shown).find(std::to_string(s.pid) + "   0"), std::string::npos)
        << s.key << ": the selected row is not on the screen";
  }
  key(m, "esc");
  EXPECT_FALSE(m.shown.selected);
  const int at = m.shown.scroll;
  key(m, "up");
  EXPECT_EQ(m.shown.scroll, at - 1);  // scrolling again
}

// The selection stays with its process when the order changes, and keeps its row when that
// process is gone.
TEST(TableKeys, SelectionFollowsItsProcess) {
  FakeSystem sys;
  Model m = whoModel(sys);
  keys(m, {"enter", "down", "down"});
  ASSERT_EQ(selectedPID(m), 7007);
  key(m, "s");  // by 3D load: all equal, so the first order still
  EXPECT_EQ(selectedPID(m), 7007);
  snapshot::Snapshot s = whoSnapshot();
  s.Processes[3].VRAMBytes = uint64_t{1} << 40;  // 7007 now first
  send(m, snapMsg{s});
  EXPECT_EQ(selectedPID(m), 7007);
  EXPECT_EQ(m.shown.selected->row, 0);
  s.Processes.erase(s.Processes.begin() + 3);
  send(m, snapMsg{s});
  EXPECT_EQ(selectedPID(m), 4242);  // now in the row 7007 left
}

TEST(TableKeys, FilterLineTakesTheKeys) {
  FakeSystem sys;
  Model m = whoModel(sys);
  key(m, "/");
  EXPECT_TRUE(m.shown.filtering);
  EXPECT_EQ(key(m, "q").kind(), term::Cmd::Kind::None);  // typed, not quitting
  keys(m, {"backspace", "A", "l", "i", "x", "ctrl+h", "up", "tab"});
  EXPECT_EQ(m.shown.filter, "Ali");  // the q taken back, the arrow and tab ignored
  EXPECT_NE(testing::stripANSI(renderFooter(100, m.shown)).find("/  Ali▏"), std::string::npos);
  key(m, "enter");  // kept
  EXPECT_FALSE(m.shown.filtering);
  EXPECT_EQ(m.shown.filter, "Ali");
  EXPECT_EQ(processOrder(m.shown).size(), 1u);  // alice's
  keys(m, {"/", "i", "c", "esc"});              // cleared
  EXPECT_FALSE(m.shown.filtering);
  EXPECT_EQ(m.shown.filter, "");
  EXPECT_EQ(processOrder(m.shown).size(), 6u);
}

// K asks; y sends SIGTERM once, to the process asked about; any other key sends nothing.
TEST(TableKeys, OnlyKThenYSends) {
  FakeSystem sys;
  Model m = whoModel(sys);
  key(m, "K");
  EXPECT_EQ(m.shown.note->text, "no process selected: enter selects one in the table");
  keys(m, {"enter", "K"});
  EXPECT_EQ(m.shown.note->text, "send SIGTERM to 4242 llama-server (alice)? y/N");
  EXPECT_NE(renderFooter(100, m.shown).find("send SIGTERM to 4242 llama-server (alice)? y/N"),
            std::string::npos);
  for (const char* other : {"n", "N", "esc", "enter", "Y", "K", "q"}) {
    EXPECT_EQ(key(m, other).kind(), term::Cmd::Kind::None) << other;  // q too only answers
    EXPECT_TRUE(sys.sent.empty()) << other;
    EXPECT_EQ(m.shown.note->text, "nothing sent to 4242 llama-server (alice)") << other;
    key(m, "K");
  }
  key(m, "y");
  ASSERT_EQ(sys.sent.size(), 1u);
  EXPECT_EQ(sys.sent[0], (std::pair<int64_t, int>{4242, SIGTERM}));
  EXPECT_EQ(m.shown.note->text, "sent SIGTERM to 4242 llama-server (alice)");
  key(m, "y");  // no question: nothing more
  EXPECT_EQ(sys.sent.size(), 1u);
  EXPECT_FALSE(m.shown.note);  // a note lasts until the next key
  keys(m, {"K", "ctrl+c"});
  EXPECT_EQ(sys.sent.size(), 1u);
}

TEST(TableKeys, WhatBecameOfTheSignalInWords) {
  struct {
    int answer;
    const char* note;
  } cases[] = {
      {EPERM, "not permitted to signal 5150 python3 (bob): another user's process"},
      {ESRCH, "5150 python3 (bob) has already ended: nothing sent"},
      {EIO, "could not signal 5150 python3 (bob): Input/output error"},
  };
  for (const auto& c : cases) {
    FakeSystem sys;
    Model m = whoModel(sys);
    sys.answer = c.answer;
    keys(m, {"enter", "down", "K", "y"});
    EXPECT_EQ(m.shown.note->text, c.note);
    EXPECT_EQ(m.shown.note->kind, Note::Kind::Problem);
  }
}

// A handle is opened only on the process listed: when its PID is another process's by the
// time the snapshot arrives, there is none, and K says so instead of asking.
TEST(TableKeys, APIDTakenAgainIsNeverSignalled) {
  FakeSystem sys;
  for (const auto& p : testing::whoProcesses()) sys.startTicks[p.PID] = p.StartTicks;
  sys.startTicks[4242] = 1;  // another process under 4242 already
  Model m = New(nullptr, nullptr);
  m.pidfds = Pidfds(sys.effects());
  send(m, term::WindowSizeMsg{100, 24});
  send(m, snapMsg{whoSnapshot()});
  EXPECT_FALSE(m.pidfds.Holds(4242, 42420));
  EXPECT_TRUE(m.pidfds.Holds(5150, 51500));
  keys(m, {"enter", "K"});
  EXPECT_EQ(m.shown.note->text,
            "cannot signal 4242 llama-server (alice): it is not a process this dashboard holds a "
            "handle on");
  key(m, "y");
  EXPECT_TRUE(sys.sent.empty());
}

TEST(TableKeys, ReadOnlyHoldsNoHandleAndSendsNothing) {
  FakeSystem sys;
  Model m = whoModel(sys, [](const std::string& name) {
    return name == kReadOnlyVar ? std::string("1") : std::string();
  });
  EXPECT_TRUE(m.shown.readOnly);
  EXPECT_EQ(m.pidfds.Size(), 0u);
  EXPECT_TRUE(sys.opened.empty());
  keys(m, {"enter", "K"});
  EXPECT_EQ(m.shown.note->text, "K is off: VOLTRIM_READ_ONLY is set");
  key(m, "y");
  EXPECT_TRUE(sys.sent.empty());
  EXPECT_NE(helpView(100, m.shown).find("off: VOLTRIM_READ_ONLY"), std::string::npos);
  for (const char* v : {"1", "yes", "on", "TRUE"}) EXPECT_TRUE(ReadOnlyRequested(v)) << v;
  for (const char* v : {"", "0", "no", "false", " "}) EXPECT_FALSE(ReadOnlyRequested(v)) << v;
}

// w shows who under the card panels and hides it in the fleet view, each view for itself.
TEST(TableKeys, WhoTogglesPerView) {
  FakeSystem sys;
  Model m = whoModel(sys);
  EXPECT_FALSE(whoShown(m.shown));
  key(m, "w");
  EXPECT_TRUE(whoShown(m.shown));
  key(m, "f");
  EXPECT_TRUE(whoShown(m.shown));  // the fleet view's own default
  key(m, "w");
  EXPECT_FALSE(whoShown(m.shown));
  key(m, "f");
  EXPECT_TRUE(whoShown(m.shown));
}

}  // namespace
}  // namespace voltrim::frontend
