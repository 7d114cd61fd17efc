#include "cli/remote.h"

#include <string_view>

#include "base/text.h"

namespace voltrim::cli {

using base::Error;

namespace {

constexpr std::string_view kURLFlag = "--prometheus";

struct ValueFlag {
  std::string_view name;
  std::string RemoteOptions::*field;
  std::string_view what;  // what the value is, for "requires a value"
};

constexpr ValueFlag kValueFlags[] = {
    {kURLFlag, &RemoteOptions::URL, "the server's URL"},
    {"--match", &RemoteOptions::Match, "a label matcher list such as {job=\"gpu\"}"},
    {"--prometheus-ca", &RemoteOptions::CAFile, "a file of CA certificates"},
    {"--prometheus-user", &RemoteOptions::User, "a user name"},
    {"--prometheus-password-file", &RemoteOptions::PasswordFile, "a file"},
    {"--prometheus-token-file", &RemoteOptions::TokenFile, "a file"},
};

// The flag of arg (given as NAME or NAME=VALUE), or none.
const ValueFlag* flagOf(std::string_view arg, bool* inline_value) {
  for (const auto& f : kValueFlags) {
    if (arg == f.name) {
      *inline_value = false;
      return &f;
    }
    if (arg.size() > f.name.size() && arg.starts_with(f.name) && arg[f.name.size()] == '=') {
      *inline_value = true;
      return &f;
    }
  }
  return nullptr;
}

Error unknownFlag(const std::string& arg) {
  // A secret given as an argument is visible to every user in the process list.
  if (arg.starts_with("--prometheus-password") || arg.starts_with("--prometheus-token")) {
    return Error::New(arg.substr(0, arg.find('=')) +
                      " is not a flag: secrets are read from files only "
                      "(--prometheus-password-file, --prometheus-token-file)");
  }
  return Error::New("unsupported flag " + base::Quote(arg) + " with --prometheus");
}

Error checkCombination(const RemoteOptions& o) {
  if (o.URL.empty()) return Error::New("--prometheus requires a value (the server's URL)");
  if (!o.TokenFile.empty() && (!o.User.empty() || !o.PasswordFile.empty())) {
    return Error::New(
        "--prometheus-token-file cannot be used with basic auth "
        "(--prometheus-user, --prometheus-password-file)");
  }
  if (!o.User.empty() && o.PasswordFile.empty()) {
    return Error::New("--prometheus-user requires --prometheus-password-file");
  }
  if (o.User.empty() && !o.PasswordFile.empty()) {
    return Error::New("--prometheus-password-file requires --prometheus-user");
  }
  return Error();
}

}  // namespace

bool WantsRemote(const std::vector<std::string>& args) {
  for (const auto& a : args) {
    if (a == kURLFlag || a.starts_with(std::string(kURLFlag) + "=")) return true;
  }
  return false;
}

std::pair<RemoteOptions, Error> ParseRemote(const std::vector<std::string>& args) {
  RemoteOptions opts;
  for (size_t i = 0; i < args.size(); i++) {
    const std::string& arg = args[i];
    bool inline_value = false;
    const ValueFlag* flag = flagOf(arg, &inline_value);
    if (flag == nullptr) return {opts, unknownFlag(arg)};
    const std::string name(flag->name);
    if (!inline_value && i + 1 == args.size()) {
      return {opts, Error::New(name + " requires a value (" + std::string(flag->what) + ")")};
    }
    std::string value = inline_value ? arg.substr(flag->name.size() + 1) : args[++i];
    std::string& field = opts.*flag->field;
    if (!field.empty()) return {opts, Error::New(name + " is given more than once")};
    if (value.empty()) {
      return {opts, Error::New("invalid " + name + " value \"\" (must be " +
                               std::string(flag->what) + ")")};
    }
    field = std::move(value);
  }
  return {opts, checkCombination(opts)};
}

}  // namespace voltrim::cli
