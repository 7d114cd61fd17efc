#include "snapshot/owner.h"

namespace voltrim::snapshot {

std::string OwnerText(const Process& p) {
  if (!p.Container.empty()) {
    for (const ContainerScope& s : kContainerScopes) {
      if (p.Unit.starts_with(s.Prefix)) return std::string(s.Tag) + ":" + p.Container;
    }
    return p.Container;
  }
  if (!p.Unit.empty()) return p.Unit;
  if (!p.PodUID.empty()) return "pod:" + p.PodUID;
  return "";
}

}  // namespace voltrim::snapshot
