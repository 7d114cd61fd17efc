#include "gpu/who.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <iterator>

#include "base/proc_stat.h"
#include "gpu/cmdline.h"
#include "gpu/read.h"

namespace voltrim::gpu {
namespace {

uint64_t readStartTicks(int procfd, std::string_view name, std::string& path, std::string& buf) {
  path.assign(name).append("/stat");
  if (!readFileAt(procfd, path.c_str(), buf)) return 0;
  return base::ParseStartTicks(buf);
}

}  // namespace

const ProcWho& WhoCache::Of(int procfd, std::string_view name, int64_t pid, uint64_t ino,
                            const UserNameFunc& userName) {
  auto [it, added] = byPid_.try_emplace(pid);
  ProcWho& w = it->second;
  // 0 and 1 are no identity: procfs gives 1 to an entry it could not set up.
  if (!added && w.ino == ino && ino > 1) return w;
  const uint64_t start = readStartTicks(procfd, name, path_, buf_);
  if (!added && start != 0 && w.startTicks == start) {
    w.ino = ino;
    return w;
  }
  w.ino = ino;
  read(procfd, name, start, userName, w);
  return w;
}

void WhoCache::read(int procfd, std::string_view name, uint64_t start, const UserNameFunc& userName,
                    ProcWho& w) {
  w.startTicks = start;
  // The process directory belongs to the process's owner.
  path_.assign(name);
  struct stat st;
  if (::fstatat(procfd, path_.c_str(), &st, 0) == 0) {
    w.uid = st.st_uid;
    w.user = users_.Name(st.st_uid, userName);
  } else {
    w.uid = -1;
    w.user.clear();
  }
  w.cmdlineRead = readCmdline(procfd, name, path_, w.cmdline);
  readOwner(procfd, name, path_, buf_, w.owner);
}

void WhoCache::Prune(const ProcListing& listing) {
  std::erase_if(byPid_, [&](const auto& kv) {
    char digits[24];
    const auto end = std::to_chars(std::begin(digits), std::end(digits), kv.first).ptr;
    const std::string_view pid(digits, static_cast<size_t>(end - digits));
    const auto it = std::lower_bound(
        listing.procs.begin(), listing.procs.end(), pid,
        [&](const ProcEntry& e, std::string_view p) { return listing.name(e) < p; });
    return it == listing.procs.end() || listing.name(*it) != pid;
  });
}

}  // namespace voltrim::gpu
