// The dashboard's refresh interval and its limits.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

#include "base/env.h"

namespace voltrim::frontend {

using namespace std::chrono_literals;

inline constexpr std::chrono::nanoseconds kDefaultRefresh = 2s;
inline constexpr std::chrono::nanoseconds kMinRefresh = 250ms;
inline constexpr std::chrono::nanoseconds kMaxKeyRefresh = 10s;  // the keys stop here
inline constexpr std::chrono::nanoseconds kRefreshStep = 250ms;
inline constexpr const char* kRefreshVar = "VOLTRIM_REFRESH_INTERVAL";

// A duration text: an optional sign, then numbers with optional fractions, each with a unit
// (ns, us or µs, ms, s, m, h), written together as in 1m30s or 1.5s; "0" alone is zero.
// Nothing for anything else, and for a value beyond the range of 64-bit nanoseconds.
std::optional<std::chrono::nanoseconds> parseDuration(std::string_view s);

// The interval from VOLTRIM_REFRESH_INTERVAL: 2 s when unset, unreadable, zero or negative;
// at least 250 ms; no upper bound. An absent lookup gives 2 s.
std::chrono::nanoseconds resolveRefresh(const base::GetenvFunc& getenv);

}  // namespace voltrim::frontend
