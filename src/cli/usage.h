#pragma once

#include "cli/version.h"  // kVersion

namespace voltrim::cli {

inline constexpr const char* kProgramName = "voltrim";

// The help text, printed exactly as stored.
inline constexpr const char* kUsage =
    "voltrim - Telvaros GPU telemetry for the Intel Arc Pro B70\n"
    "\n"
    "Usage:\n"
    "  voltrim                 launch the interactive TUI (native)\n"
    "  voltrim --plain ...     emit machine-readable telemetry (native)\n"
    "\n"
    "Machine-readable flags:\n"
    "  --plain                 emit one plain-text sample (scripts/logs)\n"
    "  --format FORMAT         v1 human-readable (default), v2 raw units, prom OpenMetrics,\n"
    "                          json one JSON object per line\n"
    "  --stream                repeat samples every -i ms\n"
    "  --count N               with --stream: emit exactly N records, then exit\n"
    "  -i, --interval MS       sample interval in ms (default 1000)\n"
    "  --output PATH           each record replaces the file PATH whole (not stdout)\n"
    "  --version, --help, -h   print version / this help\n"
    "\n"
    "Environment:\n"
    "  VOLTRIM_COLLECTOR=probe  use the voltrim-probe oracle for TUI data (fallback)\n"
    "  VOLTRIM_EMIT=probe       use the voltrim-probe oracle for machine output (fallback)\n"
    "  VOLTRIM_REFRESH_INTERVAL TUI refresh interval (e.g. 2s)\n"
    "\n"
    "The default runtime is the standalone native collector; the probe fallbacks need the\n"
    "separately built voltrim-probe executable and are meant for parity checks and debugging.\n"
    "\n"
    "Prometheus exporter (no --plain needed):\n"
    "  voltrim --listen [HOST]:PORT [--web-config PATH] [--process-labels LIST]\n"
    "  --listen [HOST]:PORT    serve /metrics (the prom format) until stopped, on every\n"
    "                          address with :10700, or on one: 127.0.0.1:10700, [::1]:10700\n"
    "  --web-config PATH       TLS and basic auth from an exporter web config file,\n"
    "                          read again on SIGHUP\n"
    "  --process-labels LIST   give the per-process series the labels of LIST, of\n"
    "                          user,unit,container,pod (at most 32 values each, then other)\n"
    "\n"
    "Dashboard of every host's cards that a Prometheus server scrapes:\n"
    "  voltrim --prometheus URL [--match SELECTOR] [--prometheus-ca FILE]\n"
    "          [--prometheus-user USER --prometheus-password-file FILE |\n"
    "           --prometheus-token-file FILE]\n"
    "  --prometheus URL        the server, http:// or https://, read through its HTTP API\n"
    "  --match SELECTOR        only the series it matches, e.g. '{job=\"gpu\",rack=\"r12\"}'\n"
    "  --prometheus-ca FILE    the CA certificates the server's certificate is checked with\n"
    "  --prometheus-user USER  basic auth: the user, and\n"
    "  --prometheus-password-file FILE\n"
    "                          the file its password is read from (never an argument)\n"
    "  --prometheus-token-file FILE\n"
    "                          the file a bearer token is read from\n"
    "Its keys beyond the dashboard's: tab / shift+tab focus the next / previous host,\n"
    "s sorts hosts and cards by power, temperature, utilisation or name.\n";

}  // namespace voltrim::cli
