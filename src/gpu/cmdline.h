// A process's command line: the arguments of /proc/PID/cmdline joined by spaces, the first
// 4 KiB of them. The parser works on the bytes, a thin file layer feeds it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace voltrim::gpu {

// What of a command line is read: enough to tell processes apart, however long it is.
inline constexpr size_t kMaxCmdlineBytes = 4096;

// The arguments in raw (each ended by a NUL, as the kernel gives them) joined by single
// spaces into out, the NULs at the end dropped. cut says raw is only the start of the command
// line: a character whose bytes it cuts off is dropped too. The bytes are otherwise kept as
// they are (outside text, made safe wherever it is shown).
void joinCmdline(std::string_view raw, bool cut, std::string& out);

// The command line of process pid under procfd into out; false (out empty) when it cannot be
// read. An empty one (a kernel thread, a process that is ending) gives true and nothing.
bool readCmdline(int procfd, std::string_view pid, std::string& path, std::string& out);

}  // namespace voltrim::gpu
