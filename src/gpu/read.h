// Small file and path helpers every part of the collector uses. A file that cannot be read
// or parsed gives no value; why it failed is never reported.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace voltrim::gpu {

// The whole file with trailing spaces, tabs, newlines and carriage returns removed.
std::optional<std::string> readTrim(const std::string& path);
// readTrim of a path relative to an open directory.
std::optional<std::string> readTrimAt(int dirfd, const char* relpath);
// readTrim, white space removed at both ends, then a strict signed or unsigned decimal.
std::optional<int64_t> readInt64(const std::string& path);
std::optional<uint64_t> readUint64(const std::string& path);

// Runs read on a background thread and waits at most timeout for its answer. The thread is
// left to finish on its own when it is late. busy is shared with that thread: while an
// earlier read is still running, no new one is started and the answer is empty, so a file
// that blocks for good costs one thread, not one per call.
std::optional<int64_t> timedRead(std::function<std::optional<int64_t>()> read,
                                 std::chrono::nanoseconds timeout,
                                 const std::shared_ptr<std::atomic<bool>>& busy);
// readInt64 of path through timedRead.
std::optional<int64_t> readInt64Timeout(const std::string& path, std::chrono::nanoseconds timeout,
                                        const std::shared_ptr<std::atomic<bool>>& busy);

// The entry names of a directory, "." and ".." left out, in ascending byte-wise order.
std::optional<std::vector<std::string>> listDir(const std::string& path);

}  // namespace voltrim::gpu
