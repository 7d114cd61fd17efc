// Who runs each process a scan lists: its owner, command line, unit, container and pod, read
// for the processes that hold a card only, and once per process life (a process is its PID
// and its start time), so that what this costs grows with the cards' clients, not the host.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "gpu/effects.h"
#include "gpu/owner.h"
#include "gpu/users.h"
#include "gpu/visit.h"

namespace voltrim::gpu {

struct ProcWho {
  uint64_t ino = 0;         // the process directory's inode number when this was read
  uint64_t startTicks = 0;  // 0 when the stat file could not be read
  int64_t uid = -1;
  std::string user;
  bool cmdlineRead = false;
  std::string cmdline;  // empty for an empty command line
  Owner owner;
};

class WhoCache {
 public:
  // The who of the process pid (its directory entry under procfd named name, with inode
  // number ino). Read when the process is new to the cache: when the directory is not the
  // one read last time and the start time differs too (the directory's inode number can
  // change while a process lives, when the kernel evicts and makes it again).
  const ProcWho& Of(int procfd, std::string_view name, int64_t pid, uint64_t ino,
                    const UserNameFunc& userName);
  // Forgets the processes the listing no longer has: ended, or their number taken by
  // another.
  void Prune(const ProcListing& listing);
  size_t Size() const { return byPid_.size(); }

 private:
  void read(int procfd, std::string_view name, uint64_t start, const UserNameFunc& userName,
            ProcWho& w);

  std::unordered_map<int64_t, ProcWho> byPid_;
  UserNames users_;
  std::string path_, buf_;
};

}  // namespace voltrim::gpu
