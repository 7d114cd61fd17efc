/*
 * Starts a program through base::SpawnArgv with a chosen environment and standard input from
 * /dev/null, then either gathers all of its standard output, standard error and exit status, or
 * hands back a pipe to read its output while it runs. ReadUntil and WaitEnded work on what
 * SpawnPiped returns: read up to a deadline, then reap the child or kill it. The parent closes its
 * pipe write ends right after spawning, so its reads reach end of file once the child's copies
 * close.
 */
#include "e2e/run_command.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <string_view>

#include "base/spawn.h"

extern char** environ;

namespace voltrim::e2e {

std::string VoltrimPath() { return std::string(VOLTRIM_BUILD_DIR) + "/voltrim"; }

std::vector<std::string> CleanEnv(const std::vector<std::string>& extra) {
  auto replaced = [&extra](std::string_view var) {
    // With no '=' the whole string is the name.
    const std::string_view name = var.substr(0, var.find('='));
    for (const auto& x : extra) {
      if (x.substr(0, x.find('=')) == name) return true;
    }
    return false;
  };
  std::vector<std::string> env;
  for (char** e = environ; *e; e++) {
    // Drops every variable starting with VOLTRIM_ and each one that extra replaces; with "HOME=/x"
    // in extra, this process's HOME is left out and "HOME=/x" is appended.
    if (std::strncmp(*e, "VOLTRIM_", 8) != 0 && !replaced(*e)) env.emplace_back(*e);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

Result RunCommand(const std::string& path, const std::vector<std::string>& argv,
                  const std::vector<std::string>& env) {
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return {};
  if (::pipe2(err, O_CLOEXEC) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    return {};
  }
  base::SpawnActions actions;
  actions.Open(0, "/dev/null", O_RDONLY).Dup(out[1], 1).Dup(err[1], 2).Env(env);
  const pid_t pid = base::SpawnArgv(path, argv, actions).first;
  ::close(out[1]);
  ::close(err[1]);
  Result r;
  if (pid < 0) {
    ::close(out[0]);
    ::close(err[0]);
    return r;
  }
  // Both pipes are polled together, because reading one to its end first could stall while the
  // child blocks on a full buffer of the other.
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&r.out, &r.err};
  int open_fds = 2;
  while (open_fds > 0) {
    // A poll error stops reading and keeps the text gathered so far.
    if (::poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; i++) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[4096];
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      // End of file or a read error closes that pipe; setting its fd to -1 makes poll skip it.
      if (n > 0) {
        sinks[i]->append(buf, n);
      } else {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        open_fds--;
      }
    }
  }
  const int status = base::WaitChild(pid, path).first;
  // A child killed by SIGPIPE (13) gives 141.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

pid_t SpawnPiped(const std::string& path, const std::vector<std::string>& argv,
                 const std::vector<std::string>& env, bool ignore_sigpipe, int* read_fd) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return -1;
  base::SpawnActions actions;
  actions.Open(0, "/dev/null", O_RDONLY).Dup(out[1], 1).Env(env);
  // An ignored signal stays ignored across exec: the child starts as under such a parent.
  struct sigaction ignore = {}, old = {};
  ignore.sa_handler = SIG_IGN;
  // The disposition is changed only around the spawn and then restored, so this process keeps its
  // own handling.
  if (ignore_sigpipe) ::sigaction(SIGPIPE, &ignore, &old);
  const pid_t pid = base::SpawnArgv(path, argv, actions).first;
  if (ignore_sigpipe) ::sigaction(SIGPIPE, &old, nullptr);
  ::close(out[1]);
  if (pid < 0) {
    ::close(out[0]);
    return -1;
  }
  *read_fd = out[0];
  return pid;
}

std::string ReadUntil(int fd, const std::string& want, int timeout_ms) {
  std::string text;
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (text.find(want) == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    // A timeout or poll error returns the partial text.
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buf[4096];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, n);
  }
  return text;
}

bool WaitEnded(pid_t pid, int timeout_ms, int* status) {
  // Checks every 50 ms, so a 10000 ms timeout makes 201 checks.
  for (int waited = 0; waited <= timeout_ms; waited += 50) {
    if (::waitpid(pid, status, WNOHANG) == pid) return true;
    ::usleep(50'000);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, status, 0);
  return false;
}

}  // namespace voltrim::e2e
