// The PromQL voltrim sends: a few queries for a whole fleet, each narrowed by the user's
// selector and cut down to the labels voltrim reads, so the answers stay small.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "remote/selector.h"

namespace voltrim::remote {

// Every card family but the power cap, by card and the labels that tell a card's samples
// apart.
std::string CardQuery(const Selector& sel);
// The power cap of every card, with the card's pci and name.
std::string IdentityQuery(const Selector& sel);
// The process families and b70_processes_denied.
std::string ProcessQuery(const Selector& sel);
// Per host, each fact of HostFacts, named by the label kFactLabel: its newest sample, its
// sample count and first sample over five minutes, its last sample within window, its
// textfile's time, its oldest time and its changes over five minutes.
std::string HostQuery(const Selector& sel, std::chrono::milliseconds window);

// The label that names the chart field of each series of HistoryQuery.
inline constexpr std::string_view kFieldLabel = "voltrim_field";
// Per card, the fields of a chart sample: util, power, temp (the hottest sensor) and vram (a
// percentage, only where the card reports a size).
std::string HistoryQuery(const Selector& sel);

}  // namespace voltrim::remote
