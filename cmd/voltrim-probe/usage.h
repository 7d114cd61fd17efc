// The probe's help text; its name is probe::kProbeName, the one voltrim looks for.
#pragma once

namespace voltrim::probe_program {

inline constexpr const char* kUsage =
    "voltrim-probe - voltrim's records and dashboard from this machine, a simulated fleet\n"
    "                or a capture\n"
    "\n"
    "Usage:\n"
    "  voltrim-probe           the interactive dashboard on the probe's source\n"
    "  voltrim-probe --once    print one frame of it at the terminal's size (also -1)\n"
    "  voltrim-probe --plain [--format v1|v2|prom|json] [--stream] [--count N] [-i MS]\n"
    "                [--duration SECONDS] [--output PATH]\n"
    "\n"
    "Flags:\n"
    "  --plain                 emit one plain-text sample\n"
    "  --format FORMAT         v1 human-readable (default), v2 raw units, prom the\n"
    "                          Prometheus text format, json one JSON object per line\n"
    "  --stream                repeat samples every -i ms\n"
    "  --count N               with --stream: emit exactly N records, then exit\n"
    "  -i, --interval MS       sample interval in ms (default 1000)\n"
    "  --duration SECONDS      stream for this many seconds, then exit\n"
    "  --output PATH           each record replaces the file PATH whole (not stdout)\n"
    "  --version, --help, -h   print version / this help\n"
    "\n"
    "Environment:\n"
    "  VOLTRIM_PROBE_SOURCE     native (default), sim, or replay:PATH (a v2 --stream capture)\n"
    "  VOLTRIM_PROBE_SIM_CARDS  number of simulated cards, 1 to 16 (default 2)\n"
    "\n"
    "Prometheus exporter (no --plain needed):\n"
    "  voltrim-probe --listen [HOST]:PORT [--web-config PATH] [--process-labels LIST]\n"
    "  --listen [HOST]:PORT    serve /metrics (the prom format) until stopped, on every\n"
    "                          address with :10700, or on one: 127.0.0.1:10700, [::1]:10700\n"
    "  --web-config PATH       TLS and basic auth from an exporter web config file,\n"
    "                          read again on SIGHUP\n"
    "  --process-labels LIST   give the per-process series the labels of LIST, of\n"
    "                          user,unit,container,pod (at most 32 values each, then other)\n";

}  // namespace voltrim::probe_program
