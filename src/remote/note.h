// Texts from a server that go into voltrim's own messages.
#pragma once

#include <string>
#include <string_view>

namespace voltrim::remote {

// s cut at a character before max bytes (then ending in …), with every control character and
// invalid byte replaced by U+FFFD: a status line can show it as it is, and a server's message
// of megabytes stays a line.
std::string SafeNote(std::string_view s, size_t max);

// The note for n samples an answer had that no record can hold.
std::string LeftOutNote(size_t n);

}  // namespace voltrim::remote
