#include "gpu/fans.h"

#include <string>
#include <utility>

#include "gpu/read.h"

namespace voltrim::gpu {
namespace {

constexpr const char* kFanKey = "fan_rpm";

std::vector<TimedReads::ReadFunc> fanFiles(const std::vector<card>& cards) {
  std::vector<TimedReads::ReadFunc> reads;
  for (const card& c : cards) {
    if (c.files.fan.empty()) {
      reads.emplace_back();
      continue;
    }
    reads.emplace_back([path = c.files.fan, scratch = std::string()]() mutable {
      return readInt64(path, scratch);
    });
  }
  return reads;
}

std::vector<bool> present(const std::vector<TimedReads::ReadFunc>& reads) {
  std::vector<bool> has;
  has.reserve(reads.size());
  for (const auto& r : reads) has.push_back(static_cast<bool>(r));
  return has;
}

}  // namespace

Fans::Fans(const std::vector<card>& cards, std::chrono::nanoseconds timeout)
    : Fans(fanFiles(cards), timeout) {}

Fans::Fans(const std::vector<TimedReads::ReadFunc>& reads, std::chrono::nanoseconds timeout)
    : reads_(reads), has_(present(reads)), timeout_(timeout) {}

void Fans::Start(const std::vector<card>& cards) {
  wanted_.assign(has_.size(), false);
  for (const card& c : cards) {
    const auto i = static_cast<size_t>(c.idx);
    if (i < has_.size()) wanted_[i] = has_[i] && !c.asleep;
  }
  deadline_ = TimedReads::Clock::now() + timeout_;
  reads_.Start(wanted_);
}

void Fans::Fill(std::vector<snapshot::GPU>& gpus) {
  reads_.Await(deadline_, answers_);
  for (snapshot::GPU& g : gpus) {
    const auto i = static_cast<size_t>(g.Index);
    if (g.Index < 0 || i >= answers_.size() || !answers_[i]) continue;
    g.FanRPM = *answers_[i];
    g.Raw.insert_or_assign(kFanKey, std::to_string(*answers_[i]));
  }
}

}  // namespace voltrim::gpu
