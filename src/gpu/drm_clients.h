// The DRM core's list of a device's open DRM files (debugfs dri/<minor>/clients): one row per
// open file of the card, primary and render nodes alike, naming the process that opened it or
// last made an ioctl through it. The parser works on text; the file layer only feeds it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace voltrim::gpu {

struct DrmClientRow {
  int64_t tgid = 0;
  uint64_t id = 0;  // the client id fdinfo calls drm-client-id; only with the id column
};

struct DrmClientList {
  bool withID = false;  // the header has the name and id columns
  std::vector<DrmClientRow> rows;
};

// Reads the rows of text into out, reusing its storage. Two header layouts are known:
// "command tgid dev master a uid magic", and the same followed by "name id". The command is
// the name a process gave itself, printed raw and right-aligned in the header's command column:
// it may hold spaces, so a row is read from the right, and newlines, so the lines before the
// one that carries the fields are pieces of its command, shorter together than the column.
// False for any other header, and for a row that does not read as one (garbage, a truncated
// row).
bool parseDrmClients(std::string_view text, DrmClientList& out);

enum class ListRead {
  ok,
  missing,  // cannot be opened: no debugfs, or no privilege
  bad,      // too large, or parseDrmClients refuses it
};

// The list at path, read through buf.
ListRead readDrmClients(const std::string& path, std::string& buf, DrmClientList& out);

}  // namespace voltrim::gpu
