// A fleet put together from the series of the refresh's answers.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "remote/answer.h"
#include "remote/cards.h"
#include "remote/fleet.h"
#include "remote/timing.h"

namespace voltrim::remote {

// Beyond these an answer is refused: it would cost more memory than the dashboard may take,
// and no screen shows that much. The message asks for a narrower --match.
inline constexpr size_t kMaxHosts = 1024;
inline constexpr size_t kMaxCards = 4096;
inline constexpr size_t kMaxProcesses = 16384;

class FleetBuilder {
 public:
  // A sample of a card family (its name in __name__, the card by instance and gpu).
  base::Error AddCard(const Series& s);
  // A card's identity: its pci and name labels, the value its power cap.
  base::Error AddIdentity(const Series& s);
  // A sample of a process family, or of b70_processes_denied.
  base::Error AddProcess(const Series& s);
  // One of the host facts, named by the label kFactLabel.
  base::Error AddHostFact(const Series& s);

  // The fleet at the server's time atMS: every host that answers, and every host seen in the
  // window that does not, marked missing.
  Fleet Finish(int64_t atMS);

 private:
  struct HostDraft {
    std::map<int64_t, CardDraft> cards;
    std::map<std::pair<int64_t, int64_t>, snapshot::Process> procs;  // by PID, then card
    int64_t denied = 0;
    bool answers = false;  // some series of it is current
    HostFacts facts;
  };

  std::pair<HostDraft*, base::Error> host(const Series& s);
  std::pair<CardDraft*, base::Error> card(const Series& s);
  // The sample's value, or none (counted as left out).
  bool value(const Series& s, double* v);
  void count(Use u) { bad_ += u == Use::Bad ? 1 : 0; }
  static Host finishHost(const std::string& instance, HostDraft& d, int64_t atMS);

  std::map<std::string, HostDraft, std::less<>> hosts_;
  std::string_view lastName_;  // the key of last_ in hosts_, the host asked about most often
  HostDraft* last_ = nullptr;
  size_t cards_ = 0;
  size_t procs_ = 0;
  size_t bad_ = 0;  // samples left out
};

// The label that names each fact of the host query.
inline constexpr std::string_view kFactLabel = "voltrim_fact";

}  // namespace voltrim::remote
