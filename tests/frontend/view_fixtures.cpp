#include "view_fixtures.h"

#include <map>
#include <tuple>
#include <utility>

#include "frontend/history.h"
#include "sim/sim.h"
#include "sim/sim_collector.h"

namespace voltrim::frontend::testing {
namespace {

struct SimRun {
  snapshot::Snapshot last;
  History history;
};

// Simulating hundreds of samples of a fleet is most of what a view test costs, and every
// case of a card count simulates the same ones. Accounted, the fleet is the probe's: with its
// jobs, through the collector that keeps its energy account from the first sample on.
const SimRun& simRun(int cards, int samples, bool accounted) {
  static std::map<std::tuple<int, int, bool>, SimRun> runs;
  auto [it, fresh] = runs.try_emplace({cards, samples, accounted});
  if (fresh) {
    int64_t now = 0;
    sim::SimCollector collector(cards, [&now] { return now; });
    for (int i = samples - 1; i >= 0; --i) {
      now = kSimTimeMS - 2000 * int64_t{i};
      it->second.last =
          accounted ? collector.Collect(base::Context::Background()).first : sim::simAt(now, cards);
      recordHistory(it->second.history, it->second.last);
    }
  }
  return it->second;
}

ViewCase sized(const std::string& name, int cards, int w, int h, ViewMode view,
               std::function<void(viewInput&)> adjust = {}, bool accounted = false) {
  return {name + "_" + std::to_string(w) + "x" + std::to_string(h),
          cards,
          w,
          h,
          view,
          std::move(adjust),
          accounted};
}

}  // namespace

viewInput simInput(int cards, int width, int height, ViewMode view, int samples, bool accounted) {
  const SimRun& run = simRun(cards, samples, accounted);
  viewInput in;
  in.snap = run.last;
  if (view != ViewMode::Cards) in.history = run.history;  // the card panels draw none
  in.width = width;
  in.height = height;
  in.state = "live";
  in.last = "15:09:03";
  in.kind = "native";
  in.refresh = std::chrono::seconds(2);
  in.view = view;
  return in;
}

viewInput ViewCase::Input() const {
  viewInput in = simInput(cards, width, height, view, 300, accounted);
  if (adjust) adjust(in);
  return in;
}

std::vector<ViewCase> viewCases() {
  std::vector<ViewCase> out;
  for (auto [w, h] : {std::pair{80, 24}, {200, 60}}) {
    for (int cards : {1, 4, 16}) {
      const std::string n = std::to_string(cards);
      out.push_back(sized("fleet_" + n + "_cards", cards, w, h, ViewMode::Fleet));
      out.push_back(sized("graphs_" + n + "_cards", cards, w, h, ViewMode::Graphs));
    }
    out.push_back(
        sized("graphs_gpu2_of_4", 4, w, h, ViewMode::Graphs, [](viewInput& in) { in.focus = 2; }));
  }
  out.push_back(
      sized("cards_gpu2_of_4", 4, 80, 24, ViewMode::Cards, [](viewInput& in) { in.focus = 2; }));
  out.push_back(
      sized("fleet_gpu3_of_4", 4, 80, 24, ViewMode::Fleet, [](viewInput& in) { in.focus = 3; }));
  out.push_back(sized("cards_4_cards_scrolled_20", 4, 80, 24, ViewMode::Cards,
                      [](viewInput& in) { in.scroll = 20; }));
  // Past the end: drawn at the end.
  out.push_back(sized("fleet_16_cards_scrolled_to_end", 16, 100, 24, ViewMode::Fleet,
                      [](viewInput& in) { in.scroll = 1000; }));
  const std::pair<SortOrder, const char*> orders[] = {{SortOrder::Engine3D, "3d"},
                                                      {SortOrder::EngineCMP, "cmp"},
                                                      {SortOrder::EngineVID, "vid"},
                                                      {SortOrder::PID, "pid"},
                                                      {SortOrder::Name, "name"}};
  for (auto [order, name] : orders) {
    out.push_back(sized(std::string("fleet_4_cards_by_") + name, 4, 80, 24, ViewMode::Fleet,
                        [order = order](viewInput& in) { in.sort = order; }));
  }
  for (auto [view, name] : {std::pair{ViewMode::Cards, "cards"},
                            {ViewMode::Fleet, "fleet"},
                            {ViewMode::Graphs, "graphs"}}) {
    out.push_back(sized(std::string("no_color_") + name + "_4_cards", 4, 80, 24, view,
                        [view = view](viewInput& in) {
                          in.theme = Theme{};
                          if (view == ViewMode::Graphs) in.focus = 0;
                        }));
  }
  // Ten minutes of the probe's fleet of three cards: card 0 between two jobs, card 1 parked,
  // card 2 never idle; the fleet view with the energy split and each process's Wh, and the
  // energy view, wide and narrow, with colours and without.
  for (int w : {80, 120}) {
    out.push_back(sized("fleet_energy_3_cards", 3, w, 40, ViewMode::Fleet, {}, true));
  }
  for (int w : {80, 160}) {
    out.push_back(sized("energy_3_cards", 3, w, 30, ViewMode::Energy, {}, true));
  }
  out.push_back(sized(
      "no_color_energy_3_cards", 3, 160, 30, ViewMode::Energy,
      [](viewInput& in) { in.theme = Theme{}; }, true));
  // A source without an energy account.
  out.push_back(sized("energy_unkept_4_cards", 4, 80, 24, ViewMode::Energy));
  return out;
}

}  // namespace voltrim::frontend::testing
