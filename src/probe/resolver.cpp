#include "probe/resolver.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string_view>

#include "base/env.h"
#include "base/path.h"
#include "base/text.h"

namespace voltrim::probe {

using base::Error;

std::string SelfDir() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "";
  std::string exe(buf, static_cast<size_t>(n));
  if (char* real = ::realpath(exe.c_str(), nullptr)) {
    exe = real;
    std::free(real);
  }
  return base::DirName(exe);
}

Error statExecutable(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    return Error::Wrap("stat " + base::Quote(path) + ": ", Error::FromErrno(errno));
  }
  if (S_ISDIR(st.st_mode) || (st.st_mode & 0111) == 0) {
    return Error::New(base::Quote(path) + " is not executable");
  }
  return Error();
}

std::pair<std::string, Error> lookPath(const std::string& name) {
  if (name.find('/') != std::string::npos) {
    if (Error e = statExecutable(name)) return {"", e};
    return {name, Error()};
  }
  // Only absolute directories are searched: an empty or relative entry would run whatever
  // the current directory happens to hold.
  const std::string env = base::Getenv("PATH");
  std::string_view path = env;
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find(':', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view dir = path.substr(i, j - i);
    i = j + 1;
    if (dir.empty() || dir[0] != '/') continue;
    std::string candidate = base::JoinPath(dir, name);
    if (!statExecutable(candidate)) return {candidate, Error()};
  }
  return {"", Error::New("exec: " + base::Quote(name) + ": executable file not found in $PATH")};
}

Resolver NewResolver() {
  Resolver r;
  r.Getenv = base::Getenv;
  r.SelfDir = SelfDir();
  r.Stat = statExecutable;
  r.LookPath = lookPath;
  return r;
}

std::pair<std::string, Error> Resolver::Resolve() const {
  if (Getenv) {
    std::string v(base::TrimSpace(Getenv(kProbeCmdVar)));
    if (!v.empty()) {
      if (v.find_first_of(" \t\n") != std::string::npos) {
        return {"", Error::New(std::string(kProbeCmdVar) + "=" + base::Quote(v) +
                               " must be a single executable (no spaces or shell strings)")};
      }
      if (v.find('/') == std::string::npos && LookPath) {
        auto [found, err] = LookPath(v);
        if (!err) return {found, Error()};
      }
      return {v, Error()};
    }
  }
  if (!SelfDir.empty() && Stat) {
    std::string candidate = base::JoinPath(SelfDir, kProbeName);
    if (!Stat(candidate)) return {candidate, Error()};
  }
  if (LookPath) {
    auto [found, err] = LookPath(kProbeName);
    if (!err) return {found, Error()};
  }
  return {"", Error::New(std::string(kProbeName) + " not found (looked at " + kProbeCmdVar +
                         ", alongside the executable, and on PATH; set " + kProbeCmdVar +
                         " to override)")};
}

}  // namespace voltrim::probe
