// The dashboard's refresh interval and its limits.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

#include "base/env.h"

namespace voltrim::frontend {

inline constexpr std::chrono::nanoseconds kDefaultRefresh = std::chrono::seconds(2);
inline constexpr std::chrono::nanoseconds kMinRefresh = std::chrono::milliseconds(250);
inline constexpr std::chrono::nanoseconds kMaxKeyRefresh = std::chrono::seconds(10);  // keys stop
inline constexpr std::chrono::nanoseconds kRefreshStep = std::chrono::milliseconds(250);
inline constexpr const char* kRefreshVar = "VOLTRIM_REFRESH_INTERVAL";

// A duration text: an optional sign, then numbers with optional fractions, each with a unit
// (ns, us or µs, ms, s, m, h), written together as in 1m30s or 1.5s; "0" alone is zero.
// Nothing for anything else, and for a value beyond the range of 64-bit nanoseconds.
std::optional<std::chrono::nanoseconds> parseDuration(std::string_view s);

// The interval from VOLTRIM_REFRESH_INTERVAL: 2 s when unset, unreadable, zero or negative;
// at least 250 ms; no upper bound. An absent lookup gives 2 s.
std::chrono::nanoseconds resolveRefresh(const base::GetenvFunc& getenv);

}  // namespace voltrim::frontend
