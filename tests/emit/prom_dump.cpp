// Writes the exposition of one named test snapshot to standard output:
//   emit_prom_dump full_user|empty_root|example_v1
#include <unistd.h>

#include <cstdio>
#include <string>

#include "base/writer.h"
#include "emit/emit.h"
#include "golden_snapshots.h"

int main(int argc, char** argv) {
  using namespace voltrim;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CASE\n", argv[0]);
    return 2;
  }
  std::string name = argv[1];
  snapshot::Snapshot snap;
  if (name == "example_v1") {
    snap = emit::testdata::exampleV1Snapshot();
  } else {
    bool found = false;
    for (const auto& c : emit::testdata::goldenCases()) {
      if (c.name == name) {
        snap = c.snap;
        found = true;
      }
    }
    if (!found) {
      std::fprintf(stderr, "unknown case %s\n", name.c_str());
      return 2;
    }
  }
  base::FdWriter out(STDOUT_FILENO);
  emit::Record(out, "prom", emit::testdata::kGoldenSample, emit::testdata::kGoldenTS, snap);
  return 0;
}
