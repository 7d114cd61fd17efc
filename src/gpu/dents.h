// Directory listings read with getdents64 into a reused buffer, as the process scan needs them:
// every entry's name and inode number, in the kernel's order.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace voltrim::gpu {

// The largest record getdents64 can return: its header, a name of NAME_MAX bytes and the NUL,
// rounded up to the record alignment of 8.
inline constexpr size_t kMaxDirent = (offsetof(dirent64, d_name) + NAME_MAX + 1 + 7) / 8 * 8;

// Whether the directory's file system fills a getdents64 buffer until the next entry does not
// fit (procfs, sysfs and tmpfs do), so that a batch that left room for a largest entry was the
// last one. Elsewhere (FUSE answers a page at a time) only an empty batch ends a listing.
bool fillsBatches(int dirfd);

// Calls f(name, ino) for every entry of the open directory but "." and "..", with the name as
// the kernel's NUL-terminated text, ready for the *at calls. buf must hold at least one
// largest entry. With lastWhenRoomLeft (from fillsBatches), a batch that left room for
// another entry ends the listing without the call that would return nothing. False when the
// directory could not be read (the process went away, or the listing is refused).
template <typename F>
bool forEachEntry(int dirfd, std::vector<char>& buf, bool lastWhenRoomLeft, F&& f) {
  for (;;) {
    ssize_t n = ::getdents64(dirfd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    for (ssize_t off = 0; off < n;) {
      const auto* d = reinterpret_cast<const dirent64*>(buf.data() + off);
      off += d->d_reclen;
      const char* name = d->d_name;
      if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
      f(name, static_cast<uint64_t>(d->d_ino));
    }
    if (lastWhenRoomLeft && static_cast<size_t>(n) + kMaxDirent <= buf.size()) return true;
  }
}

}  // namespace voltrim::gpu
