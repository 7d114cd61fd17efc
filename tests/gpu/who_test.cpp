// Who runs a process: the owner from its cgroup, the command line, the user's name, and the
// scan reading them once per process life.
#include "gpu/who.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>

#include "fixtures/tree.h"
#include "gpu/cmdline.h"
#include "gpu/owner.h"
#include "gpu/proc.h"
#include "gpu/users.h"

namespace voltrim::gpu {
namespace {

using namespace std::string_literals;

const std::string kID = "4f1c0e2d9b8a7c6e5d4c3b2a1f0e9d8c7b6a5f4e3d2c1b0a9f8e7d6c5b4a3f2e";
constexpr const char* kPod = "1b2c3d4e_5f60_4a7b_8c9d_0e1f2a3b4c5d";

TEST(Owner, FromTheCgroupFile) {
  const std::string k8s =
      "0::/kubepods.slice/kubepods-burstable.slice/kubepods-burstable-pod"s + kPod + ".slice/";
  const std::string userManager = "0::/user.slice/user-1000.slice/user@1000.service/";
  const std::string longPath = [] {
    std::string p = "0::/";
    while (p.size() < 10'000) p += "deep.slice/";
    return p + "ollama.service\n";
  }();
  struct {
    std::string name, text;
    Owner want;
  } cases[] = {
      {"a system service", "0::/system.slice/ollama.service\n", {"ollama.service", "", ""}},
      {"what lies below a unit is its own",
       "0::/system.slice/ollama.service/worker.service\n",
       {"ollama.service", "", ""}},
      {"a login session",
       "0::/user.slice/user-1000.slice/session-3.scope\n",
       {"session-3.scope", "", ""}},
      {"a user's own unit", userManager + "app.slice/llama.service\n", {"llama.service", "", ""}},
      {"the user's manager itself", userManager + "init.scope\n", {"init.scope", "", ""}},
      {"docker",
       "0::/system.slice/docker-" + kID + ".scope\n",
       {"docker-" + kID + ".scope", kID.substr(0, 12), ""}},
      {"containerd in a pod",
       k8s + "cri-containerd-" + kID + ".scope\n",
       {"cri-containerd-" + kID + ".scope", kID.substr(0, 12),
        "1b2c3d4e-5f60-4a7b-8c9d-0e1f2a3b4c5d"}},
      {"cri-o in a guaranteed pod",
       "0::/kubepods.slice/kubepods-pod0123456789abcdef0123456789abcdef.slice/crio-" + kID +
           ".scope\n",
       {"crio-" + kID + ".scope", kID.substr(0, 12), "0123456789abcdef0123456789abcdef"}},
      {"rootless podman, inside its container's group",
       userManager + "user.slice/libpod-" + kID + ".scope/container\n",
       {"libpod-" + kID + ".scope", kID.substr(0, 12), ""}},
      {"a scope that only looks like a container's",
       "0::/system.slice/docker-xyz.scope\n",
       {"docker-xyz.scope", "", ""}},
      {"cgroup v1",
       "12:cpu,cpuacct:/\n1:name=systemd:/system.slice/ollama.service\n",
       {"ollama.service", "", ""}},
      {"hybrid: v2 at the root, v1's systemd path instead",
       "1:name=systemd:/system.slice/ollama.service\n0::/\n",
       {"ollama.service", "", ""}},
      {"hybrid: v2 first",
       "1:name=systemd:/system.slice/a.service\n0::/system.slice/b.service\n",
       {"b.service", "", ""}},
      {"a 10 KB line", longPath, {"ollama.service", "", ""}},
      // Nothing is guessed.
      {"the root", "0::/\n", {}},
      {"a slice", "0::/user.slice\n", {}},
      {"cgroupfs layout", "0::/docker/" + kID + "\n", {}},
      {"no systemd hierarchy", "12:cpu,cpuacct:/system.slice/a.service\n", {}},
      {"empty", "", {}},
      {"a unit name with an escape byte", "0::/system.slice/evil\x1b[2J.service\n", {}},
      {"a unit name beyond systemd's length",
       "0::/system.slice/" + std::string(300, 'a') + ".service\n",
       {}},
      {"a forged second line",
       "0::/user.slice/user-1000.slice/x\n0::/system.slice/b.service\n",
       {}},
      {"a forged systemd line",
       "1:name=systemd:/x\n1:name=systemd:/system.slice/b.service\n"
       "0::/\n",
       {}},
      {"a line feed in a name", "0::/system.slice/b.service/evil\nrest\n", {}},
      {"a line without a path", "0::system.slice/b.service\n", {}},
      {"an empty line within", "0::/system.slice/b.service\n\n", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parseCgroup(c.text), c.want) << c.name;
  // systemd's own escapes are part of a unit's name, shown as they are.
  EXPECT_EQ(parseCgroup("0::/system.slice/fsck@dev-disk-by\\x2duuid-1.service\n").unit,
            "fsck@dev-disk-by\\x2duuid-1.service");
}

TEST(Cmdline, ArgumentsJoined) {
  struct {
    std::string name, raw;
    bool cut;
    std::string want;
  } cases[] = {
      {"arguments", "llama-server\0-m\0model.gguf\0"s, false, "llama-server -m model.gguf"},
      {"an empty argument keeps its place", "a\0\0b\0"s, false, "a  b"},
      {"no arguments", "\0\0"s, false, ""},
      {"rewritten without NULs", "postgres: writer"s, false, "postgres: writer"},
      // Made safe where it is shown, as names are.
      {"escapes and invalid UTF-8 kept", "x\0\x1b[31m\xff\0"s, false, "x \x1b[31m\xff"},
      {"cut within a character", "ab\xc3"s, true, "ab"},
      {"cut within a longer one", "ab\xe2\x82"s, true, "ab"},
      {"cut after a whole one", "ab\xe2\x82\xac"s, true, "ab\xe2\x82\xac"},
      {"a stray byte at the cut stays", "ab\xff"s, true, "ab\xff"},
  };
  std::string out;
  for (const auto& c : cases) {
    joinCmdline(c.raw, c.cut, out);
    EXPECT_EQ(out, c.want) << c.name;
  }
}

TEST(Cmdline, ReadsTheStartOfALongOne) {
  fixtures::TempDir proc;
  fixtures::WriteFile(proc / "7/cmdline", std::string(1 << 20, 'a') + '\0');
  fixtures::WriteFile(proc / "8/cmdline", "");
  const int dir = ::open(proc.Path().c_str(), O_RDONLY | O_DIRECTORY);
  std::string path, out;
  EXPECT_TRUE(readCmdline(dir, "7", path, out));
  EXPECT_EQ(out, std::string(kMaxCmdlineBytes, 'a'));
  EXPECT_TRUE(readCmdline(dir, "8", path, out));
  EXPECT_EQ(out, "");
  EXPECT_FALSE(readCmdline(dir, "9", path, out));
  ::close(dir);
}

TEST(UserNames, EachLookedUpOnce) {
  int lookups = 0;
  const UserNameFunc lookup = [&](uint32_t uid) -> std::optional<std::string> {
    lookups++;
    if (uid == 1000) return "alice";
    return std::nullopt;
  };
  UserNames names;
  EXPECT_EQ(names.Name(1000, lookup), "alice");
  EXPECT_EQ(names.Name(1000, lookup), "alice");
  EXPECT_EQ(lookups, 1);
  EXPECT_EQ(names.Name(4242, lookup), "4242");  // unknown to the database: the number
  EXPECT_EQ(names.Name(4242, lookup), "4242");
  EXPECT_EQ(lookups, 2);
}

// A fabricated procfs with one card, scanned as the collector does, with a user database that
// counts its lookups. On tmpfs where there is one: as procfs, it gives a directory made again
// another inode number, where a disk's file system takes the freed one.
struct WhoFixture {
  fixtures::TempDir proc{::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : ""};
  std::vector<card> cards{1};
  ClientMap clients;
  ScanScratch scratch;
  std::map<uint32_t, int> lookups;
  Options opt{"", proc.Path()};

  WhoFixture() {
    cards[0].pci = "0000:03:00.0";
    opt.Effects.userName = [this](uint32_t uid) -> std::optional<std::string> {
      lookups[uid]++;
      return "alice";
    };
  }
  // A client process of the card, holding 1 KiB of VRAM.
  void add(const std::string& pid, uint64_t start, std::string cmdline, std::string cgroup) {
    fixtures::ClientSpec c;
    c.id = std::stoull(pid);
    c.residentVram0 = "1 KiB";
    fixtures::ProcSpec p{pid, "llama-server", {{3, "/dev/dri/renderD128", FdinfoText(c)}}};
    p.startTicks = start;
    p.cmdline = std::move(cmdline);
    p.cgroup = std::move(cgroup);
    fixtures::AddProcess(proc.Path(), p);
  }
  snapshot::Process only() {
    ScanResult r = scanProcesses(opt, cards, clients, scratch);
    EXPECT_EQ(r.processes.size(), 1u);
    return r.processes.empty() ? snapshot::Process{} : r.processes[0];
  }
};

TEST(Who, ReadOncePerProcessLife) {
  WhoFixture f;
  const std::string service = "0::/system.slice/ollama.service\n";
  f.add("4242", 900,
        "llama-server\0--port\0"
        "8080\0"s,
        service);
  snapshot::Process p = f.only();
  EXPECT_EQ(p.UID, static_cast<int64_t>(::geteuid()));  // the process directory's owner
  EXPECT_EQ(p.User, "alice");
  EXPECT_EQ(p.Cmdline, "llama-server --port 8080");
  EXPECT_EQ(p.Unit, "ollama.service");
  EXPECT_EQ(p.StartTicks, 900u);

  // The same process: what was read stands, and the user database is not asked again.
  fixtures::WriteFile(f.proc / "4242/cmdline", "changed\0"s);
  EXPECT_EQ(f.only().Cmdline, "llama-server --port 8080");
  // Its directory made again (another inode number) with the same start time: the same
  // process still.
  fixtures::RemoveAll(f.proc / "4242");
  f.add("4242", 900, "changed\0"s, service);
  EXPECT_EQ(f.only().Cmdline, "llama-server --port 8080");
  EXPECT_EQ(f.lookups[::geteuid()], 1);

  // Another process under the number: read afresh.
  fixtures::RemoveAll(f.proc / "4242");
  f.add("4242", 1200, "python3\0serve.py\0"s, "0::/system.slice/docker-" + kID + ".scope\n");
  p = f.only();
  EXPECT_EQ(p.Cmdline, "python3 serve.py");
  EXPECT_EQ(p.Container, kID.substr(0, 12));
  EXPECT_EQ(p.StartTicks, 1200u);
  EXPECT_EQ(f.lookups[::geteuid()], 1);  // the user, though, was named already
  EXPECT_EQ(f.scratch.who.Size(), 1u);

  // Gone from procfs: forgotten.
  fixtures::RemoveAll(f.proc / "4242");
  scanProcesses(f.opt, f.cards, f.clients, f.scratch);
  EXPECT_EQ(f.scratch.who.Size(), 0u);
}

TEST(Who, WhatCannotBeRead) {
  WhoFixture f;
  f.add("77", 0, "", "");
  ::unlink((f.proc / "77/cgroup").c_str());
  snapshot::Process p = f.only();
  EXPECT_EQ(p.Cmdline, "llama-server");  // an empty command line: the name
  EXPECT_EQ(p.Unit, "");
  EXPECT_EQ(p.StartTicks, 0u);  // no stat file: the process cannot be told apart from another
  ::unlink((f.proc / "77/cmdline").c_str());
  fixtures::RemoveAll(f.proc / "77");
  f.add("77", 0, "", "");
  ::unlink((f.proc / "77/cmdline").c_str());
  EXPECT_EQ(f.only().Cmdline, "");  // unreadable: unknown
}

}  // namespace
}  // namespace voltrim::gpu
