// Which systemd unit, container and Kubernetes pod a process belongs to, from its cgroup: the
// parser works on the text of /proc/PID/cgroup, a thin file layer feeds it.
#pragma once

#include <string>
#include <string_view>

namespace voltrim::gpu {

struct Owner {
  std::string unit;       // "ollama.service", "session-3.scope", a user's unit, a container's scope
  std::string container;  // the first 12 hex digits of the container's id
  std::string podUID;     // "1b2c3d4e-...", dashes given back

  bool operator==(const Owner&) const = default;
};

// The owner /proc/PID/cgroup names: from the cgroup v2 line ("0::PATH"), or from v1's
// name=systemd line when there is no v2 line or its path is the root. The text names nothing
// when a line is malformed or a hierarchy is listed twice: a cgroup name with a line feed in
// it can forge lines, and then no line is believed.
Owner parseCgroup(std::string_view text);
// The owner a cgroup path names, as systemd lays them out: slices down to the first unit (the
// owner unit; what lies below it is the unit's own), and under a user's manager
// (user@UID.service) its slices down to that user's unit. The unit's scope names a container
// when a runtime made it; a kubepods slice names the pod. A path of another shape names
// nothing: never a guess.
Owner ownerOfPath(std::string_view path);

// The owner of process pid under procfd (the open procfs), its cgroup read through buf (kept
// between calls); nothing when the file cannot be read.
void readOwner(int procfd, std::string_view pid, std::string& path, std::string& buf, Owner& out);

}  // namespace voltrim::gpu
