// Runs a program with a chosen argument vector and environment, capturing its output.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace voltrim::e2e {

struct Result {
  std::string out, err;
  int status = -1;  // exit status, or 128 + signal
};

// argv[0] is passed as given (it may be omitted entirely with an empty argv, in which case
// path is what runs). stdin is /dev/null.
Result RunCommand(const std::string& path, const std::vector<std::string>& argv,
                  const std::vector<std::string>& env);

// The environment of this process minus the VOLTRIM_* variables, plus extra (whose variables
// replace this process's of the same name).
std::vector<std::string> CleanEnv(const std::vector<std::string>& extra = {});

std::string VoltrimPath();

// Starts path with argv and env, standard input from /dev/null and standard output on a pipe
// whose read end goes to *read_fd. With ignore_sigpipe the child starts with SIGPIPE ignored,
// as under a parent that ignores it (the disposition survives exec). Returns the pid, or -1.
pid_t SpawnPiped(const std::string& path, const std::vector<std::string>& argv,
                 const std::vector<std::string>& env, bool ignore_sigpipe, int* read_fd);

// Reads from fd until the text contains want, the stream ends or timeout_ms pass.
std::string ReadUntil(int fd, const std::string& want, int timeout_ms);

// Waits up to timeout_ms for pid to end and stores its wait status. A child still running
// then is killed, and the result is false.
bool WaitEnded(pid_t pid, int timeout_ms, int* status);

}  // namespace voltrim::e2e
