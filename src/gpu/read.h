// Small file and path helpers every part of the collector uses. A file that cannot be read
// or parsed gives no value; why it failed is never reported.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace voltrim::gpu {

// No kernel attribute comes near this; a file that goes on (a link to /dev/zero, a fabricated
// giant) is no attribute and gives no value instead of eating memory.
inline constexpr size_t kMaxAttrBytes = size_t{64} * 1024;

// The whole file at relpath under dirfd into out, replacing its content and reusing its
// storage. For files the kernel makes whole at offset 0 (sysfs attributes, and seq_file texts
// made by one show call, as comm, fdinfo and the DRM clients list are; not the seq_files of
// many records, which answer a page at a time): a read that does not fill the buffer is taken
// as the end. Opened without blocking, so a FIFO put where an attribute belongs fails instead
// of waiting for a writer. False when the file cannot be opened or read, or holds more than
// maxBytes.
bool readFileAt(int dirfd, const char* relpath, std::string& out, size_t maxBytes = kMaxAttrBytes);
// The same of a file already open, read from offset 0.
bool readOpenFile(int fd, std::string& out, size_t maxBytes = kMaxAttrBytes);

// The whole file with trailing spaces, tabs, newlines and carriage returns removed.
std::optional<std::string> readTrim(const std::string& path);
// readTrim of a path relative to an open directory.
std::optional<std::string> readTrimAt(int dirfd, const char* relpath);
// readTrim into out, reusing its storage; false when there is no value.
bool readTrimInto(int dirfd, const char* relpath, std::string& out);
// readTrim, white space removed at both ends, then a strict signed or unsigned decimal.
std::optional<int64_t> readInt64(const std::string& path);
std::optional<uint64_t> readUint64(const std::string& path);
// The same, reading through scratch, which keeps its storage for the next call.
std::optional<int64_t> readInt64(const std::string& path, std::string& scratch);
std::optional<uint64_t> readUint64(const std::string& path, std::string& scratch);
// The same of a path relative to an open directory (or an absolute one).
std::optional<int64_t> readInt64At(int dirfd, const std::string& path, std::string& scratch);
std::optional<uint64_t> readUint64At(int dirfd, const std::string& path, std::string& scratch);

// The entry names of a directory, "." and ".." left out, in ascending byte-wise order.
std::optional<std::vector<std::string>> listDir(const std::string& path);

}  // namespace voltrim::gpu
