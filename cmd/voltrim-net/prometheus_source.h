// The Prometheus client as the dashboard's source of fleets.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "frontend/fleet_source.h"
#include "remote/client.h"

namespace voltrim::net_program {

// The client's refreshes and histories as the dashboard asks for them. The client names the
// server before each error; the dashboard's header names it already, so the errors come
// without it.
std::shared_ptr<frontend::FleetSource> PrometheusSource(std::unique_ptr<remote::Client> client);

// What the header's title says the data is: "Prometheus URL", then the --match when given,
// made safe for the terminal.
std::string SourceWords(std::string_view url, std::string_view match);

}  // namespace voltrim::net_program
