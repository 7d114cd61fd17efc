// One fabricated B70 card, discovered, with helpers to set its live files.
#pragma once

#include <string>

#include "fixtures/tree.h"
#include "gpu/discover.h"
#include "gpu/effects.h"

namespace voltrim::gpu::testing {

// Effects that never open a node: the machine's own render nodes are never opened by a test.
inline Effects noNodeEffects() {
  Effects e;
  e.openRenderNode = [](const std::string&) { return -1; };
  return e;
}

struct CardFixture {
  Effects effects = noNodeEffects();
  fixtures::TempDir sys;
  fixtures::CardPaths paths;
  card c;

  explicit CardFixture(fixtures::CardSpec layout = {}) {
    paths = fixtures::AddCard(sys.Path(), layout);
    rediscover();
  }
  // Discovery again, for files that discovery looks for once (the throttle layout).
  void rediscover() { c = discover(Options{sys.Path(), ""}).at(0); }
  void hwmon(const std::string& rel, const std::string& text) {
    fixtures::WriteFile(paths.hwmon + "/" + rel, text);
  }
  void dev(const std::string& rel, const std::string& text) {
    fixtures::WriteFile(paths.dev + "/" + rel, text);
  }
  void energy(uint64_t cardUJ, uint64_t pkgUJ) {
    hwmon("energy1_input", std::to_string(cardUJ) + "\n");
    hwmon("energy2_input", std::to_string(pkgUJ) + "\n");
  }
  void idle(uint64_t gt0MS, uint64_t gt1MS) {
    dev("tile0/gt0/gtidle/idle_residency_ms", std::to_string(gt0MS) + "\n");
    dev("tile0/gt1/gtidle/idle_residency_ms", std::to_string(gt1MS) + "\n");
  }
};

inline constexpr int64_t kSecond = 1'000'000'000;
inline constexpr int64_t kT0 = 1'700'000'000 * kSecond;

}  // namespace voltrim::gpu::testing
