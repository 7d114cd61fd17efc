// Writes one named test snapshot in one format to standard output, for the checks of the
// exposition and of JSON by outside parsers:
//   emit_record_dump prom|json|v1|v2 full_user|full_root|empty_root|hostile|impossible|example_v1
#include <unistd.h>

#include <cstdio>
#include <string>

#include "base/writer.h"
#include "emit/emit.h"
#include "golden_snapshots.h"

int main(int argc, char** argv) {
  using namespace voltrim;
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s FORMAT CASE\n", argv[0]);
    return 2;
  }
  const std::string format = argv[1];
  const std::string name = argv[2];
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
  emit::Record(out, format, emit::testdata::kGoldenSample, emit::testdata::kGoldenTS, snap);
  return 0;
}
