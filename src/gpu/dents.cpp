#include "gpu/dents.h"

#include <linux/magic.h>
#include <sys/vfs.h>

namespace voltrim::gpu {

bool fillsBatches(int dirfd) {
  struct statfs fs;
  if (::fstatfs(dirfd, &fs) != 0) return false;
  const auto type = static_cast<unsigned long>(fs.f_type);
  return type == PROC_SUPER_MAGIC || type == SYSFS_MAGIC || type == TMPFS_MAGIC;
}

}  // namespace voltrim::gpu
