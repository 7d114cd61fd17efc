#include "base/clock.h"

#include <chrono>

namespace voltrim::base {

int64_t WallNowNS() {
  using namespace std::chrono;
  return duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
}

int64_t WallNowMS() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace voltrim::base
