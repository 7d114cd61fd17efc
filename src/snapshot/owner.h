// Who owns a process, in one short text: what the dashboard shows, filters and sorts by, and
// what per-owner totals group by.
#pragma once

#include <string>
#include <string_view>

#include "snapshot/snapshot.h"

namespace voltrim::snapshot {

// The systemd scopes container runtimes put a container in, "<Prefix><id>.scope", and the
// short tag the owner text gives the runtime.
struct ContainerScope {
  std::string_view Prefix;  // "cri-containerd-"
  std::string_view Tag;     // "ctr"
};
inline constexpr ContainerScope kContainerScopes[] = {
    {"docker-", "docker"},
    {"cri-containerd-", "ctr"},
    {"crio-", "crio"},
    {"libpod-", "podman"},
};

// The container as "<tag>:<id>" ("docker:0123456789ab", the tag from the unit's scope, the id
// alone when the unit names no runtime), else the unit, else the pod as "pod:<uid>", else "".
// The fields as they are: outside text, to be made safe by whoever shows it.
std::string OwnerText(const Process& p);

}  // namespace voltrim::snapshot
