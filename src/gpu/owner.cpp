#include "gpu/owner.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <vector>

#include "base/text.h"
#include "gpu/read.h"
#include "snapshot/owner.h"

namespace voltrim::gpu {
namespace {

constexpr std::string_view kSlice = ".slice";
constexpr std::string_view kService = ".service";
constexpr std::string_view kScope = ".scope";
constexpr size_t kMaxUnitName = 255;  // systemd's own limit
constexpr size_t kContainerIDShown = 12;
// The cgroup file of a process is a line per hierarchy; anything near this is no such file.
constexpr size_t kMaxCgroupBytes = size_t{64} * 1024;

// A name systemd can have given a unit: its characters, its length, the suffix.
bool isUnitName(std::string_view name, std::string_view suffix) {
  if (name.size() <= suffix.size() || name.size() > kMaxUnitName || !name.ends_with(suffix)) {
    return false;
  }
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' ||
           c == '_' || c == '.' || c == '\\' || c == '@' || c == '-';
  });
}

bool isSlice(std::string_view c) { return isUnitName(c, kSlice); }
bool isOwnerUnit(std::string_view c) { return isUnitName(c, kService) || isUnitName(c, kScope); }

bool allOf(std::string_view s, std::string_view chars) {
  return s.find_first_not_of(chars) == std::string_view::npos;
}

// "user@1000.service": a user's manager, whose units lie below it.
bool isUserManager(std::string_view unit) {
  if (!unit.starts_with("user@") || !unit.ends_with(kService)) return false;
  const std::string_view uid = unit.substr(5, unit.size() - 5 - kService.size());
  return !uid.empty() && allOf(uid, "0123456789");
}

// The pod UID of a kubepods slice ("kubepods-burstable-pod1b2c_3d4e...slice"), with the
// dashes systemd's slice names cannot hold given back; "" for any other slice.
std::string podOf(std::string_view slice) {
  std::string_view name = slice.substr(0, slice.size() - kSlice.size());
  const size_t dash = name.rfind('-');
  if (dash == std::string_view::npos ||
      name.substr(0, dash).find("kubepods") == std::string_view::npos) {
    return "";
  }
  std::string_view uid = name.substr(dash + 1);
  if (!uid.starts_with("pod")) return "";
  uid.remove_prefix(3);
  // A UID (36 characters with its dashes) or a static pod's hash (32 hex digits).
  if (uid.size() < 32 || uid.size() > 36 || !allOf(uid, "0123456789abcdef_")) return "";
  std::string out(uid);
  std::replace(out.begin(), out.end(), '_', '-');
  return out;
}

// The container a runtime's scope holds: "docker-<64 hex>.scope" gives its first 12 digits.
std::string containerOf(std::string_view unit) {
  if (!unit.ends_with(kScope)) return "";
  for (const snapshot::ContainerScope& s : snapshot::kContainerScopes) {
    if (!unit.starts_with(s.Prefix)) continue;
    const std::string_view id =
        unit.substr(s.Prefix.size(), unit.size() - s.Prefix.size() - kScope.size());
    if (id.size() < kContainerIDShown || !allOf(id, "0123456789abcdef")) return "";
    return std::string(id.substr(0, kContainerIDShown));
  }
  return "";
}

std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  while (!path.empty()) {
    const size_t slash = path.find('/');
    const std::string_view c = path.substr(0, slash);
    if (!c.empty()) out.push_back(c);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return out;
}

// Past the slices from at on, noting a pod on the way. False when a component that is no
// slice is no owner unit either: the path is not systemd's.
bool pastSlices(const std::vector<std::string_view>& cs, size_t& at, Owner& o) {
  for (; at < cs.size() && isSlice(cs[at]); at++) {
    if (std::string pod = podOf(cs[at]); !pod.empty()) o.podUID = std::move(pod);
  }
  return at == cs.size() || isOwnerUnit(cs[at]);
}

struct Line {
  std::string_view controllers, path;
};

// "ID:CONTROLLERS:PATH"; the path may hold colons of its own.
std::optional<Line> splitLine(std::string_view line) {
  const size_t c1 = line.find(':');
  if (c1 == std::string_view::npos || c1 == 0 || !allOf(line.substr(0, c1), "0123456789")) {
    return std::nullopt;
  }
  const size_t c2 = line.find(':', c1 + 1);
  if (c2 == std::string_view::npos) return std::nullopt;
  const std::string_view path = line.substr(c2 + 1);
  if (!path.starts_with('/')) return std::nullopt;
  return Line{line.substr(c1 + 1, c2 - c1 - 1), path};
}

}  // namespace

Owner ownerOfPath(std::string_view path) {
  const std::vector<std::string_view> cs = components(path);
  Owner o;
  size_t at = 0;
  if (!pastSlices(cs, at, o)) return Owner{};
  if (at == cs.size()) return o;  // in a slice itself
  std::string_view unit = cs[at++];
  if (isUserManager(unit) && at < cs.size()) {
    if (!pastSlices(cs, at, o)) return Owner{};
    if (at < cs.size()) unit = cs[at];
  }
  o.unit = std::string(unit);
  o.container = containerOf(unit);
  return o;
}

Owner parseCgroup(std::string_view text) {
  if (text.ends_with('\n')) text.remove_suffix(1);
  std::optional<std::string_view> v2, systemd;
  while (true) {
    const size_t nl = text.find('\n');
    const auto line = splitLine(text.substr(0, nl));
    if (!line) return Owner{};
    std::optional<std::string_view>* slot = line->controllers.empty()             ? &v2
                                            : line->controllers == "name=systemd" ? &systemd
                                                                                  : nullptr;
    if (slot != nullptr) {
      if (*slot) return Owner{};  // listed twice: one of them is forged
      *slot = line->path;
    }
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  if (v2 && (*v2 != "/" || !systemd)) return ownerOfPath(*v2);
  if (systemd) return ownerOfPath(*systemd);
  return Owner{};
}

void readOwner(int procfd, std::string_view pid, std::string& path, std::string& buf, Owner& out) {
  path.assign(pid).append("/cgroup");
  if (!readFileAt(procfd, path.c_str(), buf, kMaxCgroupBytes)) {
    out = Owner{};
    return;
  }
  out = parseCgroup(buf);
}

}  // namespace voltrim::gpu
