// A fabricated host whose processes open, share, pass and close GPU clients of two cards, with
// the DRM core's lists of clients kept as the kernel keeps them. Each change is made to a
// model first; write() brings the procfs and sysfs trees up to date, touching only what
// changed, so that a process keeps its directory (and its inode) while it lives, and a number
// used again gets a directory of its own.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fixtures/tree.h"
#include "gpu/discover.h"

namespace voltrim::gpu::testing {

class HostModel {
 public:
  static constexpr const char* kBDF[2] = {"0000:03:00.0", "0000:83:00.0"};

  struct Client {
    int card = 0;
    int64_t tgid = 0;  // the process that opened it or last made an ioctl through it
    uint64_t cycles = 0, total = 1;
    bool lingers = false;  // closed, but still in the list once more
  };
  struct Process {
    std::string comm;
    std::map<int, uint64_t> fds;  // descriptor -> client id, 0 for an ordinary file
    bool listable = true;         // false: its descriptors are refused (to a WithoutPrivilege scan)
    bool dirty = true;            // its descriptors changed since the last write
  };

  explicit HostModel(bool withID) : withID_(withID) {
    for (int i = 0; i < 2; i++) {
      fixtures::CardSpec s;
      s.name = "card" + std::to_string(i);
      s.chain = {{kBDF[i], "", "", "", ""}};
      s.renderNode = "renderD" + std::to_string(128 + i);
      fixtures::AddCard(sys, s);
    }
    fixtures::MakeDirs(proc + "/self");
    cards = discover(Options{sys, proc});
  }

  // On tmpfs where there is one: the host is written again and again.
  fixtures::TempDir root{::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : ""};
  const std::string sys = root / "sys", proc = root / "proc";
  std::vector<card> cards;
  std::map<uint64_t, Client> clients;  // open files of the cards, by client id
  std::map<int64_t, Process> procs;
  bool lagNextClose = false;      // the next client closed for good stays listed once more
  std::function<void()> onWrite;  // run after each write, to spoil what it wrote

  int64_t spawn(const std::string& comm, std::map<int, uint64_t> fds = {{0, 0}, {1, 0}},
                int64_t pid = 0) {
    if (pid == 0) pid = nextPid_ += 7;
    procs[pid] = {comm, std::move(fds)};
    born_.insert(pid);
    return pid;
  }
  void exit(int64_t pid) {
    procs.erase(pid);
    gone_.insert(pid);
    born_.erase(pid);
    dropUnreferenced();
  }
  // A new process under the number of one that just ended, forked from parent.
  void reuse(int64_t pid, int64_t parent) {
    exit(pid);
    spawn("reborn", procs.at(parent).fds, pid);
  }
  int64_t fork(int64_t parent) { return spawn(procs.at(parent).comm, procs.at(parent).fds); }
  int open(int64_t pid, int card) {
    const uint64_t id = nextID_++;
    clients[id] = {card, pid};
    return add(pid, id);
  }
  int dup(int64_t pid, int fd) { return add(pid, procs.at(pid).fds.at(fd)); }
  // The descriptor handed to another process (SCM_RIGHTS): the list does not learn of it.
  int pass(int64_t from, int fd, int64_t to) { return add(to, procs.at(from).fds.at(fd)); }
  void close(int64_t pid, int fd) {
    procs.at(pid).fds.erase(fd);
    procs.at(pid).dirty = true;
    dropUnreferenced();
  }
  // An ioctl through the descriptor: the list names this process from now on.
  void use(int64_t pid, int fd) { clients.at(procs.at(pid).fds.at(fd)).tgid = pid; }
  // Every client's counters move on, by a share that differs from client to client.
  void tick(uint64_t step) {
    for (auto& [id, c] : clients) {
      c.total += 1'000'000;
      c.cycles += (id * 7919 + step * 104729) % 1'000'000;
    }
  }

  void write() {
    // New directories are made before the old ones go, so that no inode number is used again.
    for (int64_t pid : born_) fixtures::WriteFile(fresh(pid) + "/comm", procs.at(pid).comm + "\n");
    for (int64_t pid : gone_) fixtures::RemoveAll(proc + "/" + std::to_string(pid));
    gone_.clear();
    for (auto& [pid, p] : procs) writeProcess(pid, p);
    born_.clear();
    for (int i = 0; i < 2; i++) writeList(i);
    if (onWrite) onWrite();
    for (auto it = clients.begin(); it != clients.end();) {
      it = it->second.lingers ? clients.erase(it) : std::next(it);
    }
  }

 private:
  int add(int64_t pid, uint64_t id) {
    Process& p = procs.at(pid);
    int fd = 0;
    while (p.fds.count(fd) != 0) fd++;  // the lowest free number, as the kernel gives
    p.fds[fd] = id;
    p.dirty = true;
    return fd;
  }

  void dropUnreferenced() {
    std::set<uint64_t> held;
    for (const auto& [pid, p] : procs) {
      for (const auto& [fd, id] : p.fds) held.insert(id);
    }
    for (auto it = clients.begin(); it != clients.end();) {
      if (held.count(it->first) != 0 || it->second.lingers) {
        ++it;
      } else if (lagNextClose) {
        it->second.lingers = true;
        lagNextClose = false;
        ++it;
      } else {
        it = clients.erase(it);
      }
    }
  }

  std::string fdinfo(uint64_t id) const {
    const Client& c = clients.at(id);
    fixtures::ClientSpec s;
    s.id = id;
    s.pdev = kBDF[c.card];
    s.residentVram0 = id % 3 == 0 ? "0" : std::to_string(id * 64) + " KiB";
    s.cycles[0] = c.cycles;
    s.totalCycles[0] = c.total;
    return fixtures::FdinfoText(s);
  }

  std::string fresh(int64_t pid) const { return root / ("fresh-" + std::to_string(pid)); }

  // A new process gets the directory made for it beside the tree, so its inode differs from
  // that of the process the number belonged to before, on any file system.
  void writeProcess(int64_t pid, Process& p) {
    const std::string dir = proc + "/" + std::to_string(pid);
    if (born_.count(pid) != 0 && ::rename(fresh(pid).c_str(), dir.c_str()) != 0) {
      fixtures::Fail("rename", dir);
    }
    if (p.dirty) {
      fixtures::RemoveAll(dir + "/fd");
      fixtures::RemoveAll(dir + "/fdinfo");
      fixtures::MakeDirs(dir + "/fdinfo");
      fixtures::MakeDirs(dir + "/fd");
      if (!p.listable && ::chmod((dir + "/fd").c_str(), 0) != 0) fixtures::Fail("chmod", dir);
      p.dirty = false;
      for (const auto& [fd, id] : p.fds) {
        if (!p.listable) break;
        const std::string target =
            id == 0 ? "/dev/null" : "/dev/dri/renderD" + std::to_string(128 + clients.at(id).card);
        fixtures::Symlink(target, dir + "/fd/" + std::to_string(fd));
      }
    }
    for (const auto& [fd, id] : p.fds) {
      if (id != 0) fixtures::WriteFile(dir + "/fdinfo/" + std::to_string(fd), fdinfo(id));
    }
  }

  void writeList(int card) {
    char line[512];
    std::string text;
    if (withID_) {
      std::snprintf(line, sizeof line, "%20s %5s %3s master a %5s %10s %*s %20s\n", "command",
                    "tgid", "dev", "uid", "magic", 64, "name", "id");
    } else {
      std::snprintf(line, sizeof line, "%20s %5s %3s master a %5s %10s\n", "command", "tgid", "dev",
                    "uid", "magic");
    }
    text += line;
    for (const auto& [id, c] : clients) {
      if (c.card != card) continue;
      const auto owner = procs.find(c.tgid);
      const std::string comm = owner == procs.end() ? "<unknown>" : owner->second.comm;
      int n = std::snprintf(line, sizeof line, "%20s %5lld %3d   %c    %c %5d %10u", comm.c_str(),
                            static_cast<long long>(c.tgid), 128 + card, 'n', 'y', 0, 0u);
      if (withID_) {
        std::snprintf(line + n, sizeof line - n, " %*s %20llu", 64, "<unset>",
                      static_cast<unsigned long long>(id));
      }
      text += std::string(line) + "\n";
    }
    fixtures::WriteFile(sys + "/kernel/debug/dri/" + std::to_string(card) + "/clients", text);
  }

  const bool withID_;
  int64_t nextPid_ = 90;  // numbers of two and three digits: name order is not number order
  uint64_t nextID_ = 1;
  std::set<int64_t> born_, gone_;
};

}  // namespace voltrim::gpu::testing
