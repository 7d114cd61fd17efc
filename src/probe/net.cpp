#include "probe/net.h"

#include <unistd.h>

#include <cerrno>

#include "base/path.h"
#include "base/spawn.h"
#include "base/text.h"

namespace voltrim::probe {

using base::Error;

std::pair<std::string, Error> ResolveNet(const Resolver& r) {
  if (r.SelfDir.empty()) {
    return {"", Error::New(std::string(kNetName) +
                           " not found (the program's own directory is unknown)")};
  }
  const std::string candidates[] = {base::JoinPath(r.SelfDir, kNetName),
                                    base::JoinPath(r.SelfDir, kNetDirFromBin, kNetName)};
  for (const std::string& candidate : candidates) {
    if (r.Stat && !r.Stat(candidate)) return {candidate, Error()};
  }
  return {"", Error::New(std::string(kNetName) + " not found (looked at " +
                         base::Quote(candidates[0]) + " and " + base::Quote(candidates[1]) + ")")};
}

Error ExecNet(std::string_view program, const std::vector<std::string>& args) {
  auto [path, err] = ResolveNet(NewResolver());
  if (err) return err;
  std::vector<std::string> argv = {path, std::string(program)};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> ptrs;
  ptrs.reserve(argv.size() + 1);
  for (std::string& a : argv) ptrs.push_back(a.data());
  ptrs.push_back(nullptr);
  ::execv(path.c_str(), ptrs.data());
  return base::RunError(path, Error::FromErrno(errno));
}

}  // namespace voltrim::probe
