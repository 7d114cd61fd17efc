// Lays out a host for the dashboard's end-to-end tests: one B70 card under DIR/sys, and under
// DIR/proc a GPU client of it for each PID given, made of the live process's own files read
// from PROC (its command name, command line, cgroup, and the stat line with its start time),
// so that the dashboard lists real processes it can signal.
//   fake_host DIR PROC PID...
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "base/text.h"
#include "fixtures/tree.h"

namespace {

using namespace voltrim;

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s DIR PROC PID...\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1], proc = argv[2];
  fixtures::CardSpec card;
  card.renderNode = "";  // no device of this machine is opened
  fixtures::AddCard(dir + "/sys", card);
  fixtures::MakeDirs(dir + "/proc/self");
  for (int i = 3; i < argc; i++) {
    const std::string pid = argv[i], live = proc + "/" + pid;
    fixtures::ClientSpec client;
    client.id = static_cast<uint64_t>(i);
    client.residentVram0 = "512 MiB";
    fixtures::ProcSpec p{pid,
                         std::string(base::TrimSpace(slurp(live + "/comm"))),
                         {{3, "/dev/dri/renderD128", fixtures::FdinfoText(client)}}};
    p.cmdline = slurp(live + "/cmdline");
    p.cgroup = slurp(live + "/cgroup");
    fixtures::AddProcess(dir + "/proc", p);
    fixtures::WriteFile(dir + "/proc/" + pid + "/stat", slurp(live + "/stat"));
  }
  return 0;
}
