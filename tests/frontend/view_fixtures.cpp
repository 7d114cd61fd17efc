#include "view_fixtures.h"

#include "frontend/history.h"
#include "sim/sim.h"

namespace voltrim::frontend::testing {

viewInput simInput(int cards, int width, int height, ViewMode view, int samples) {
  viewInput in;
  for (int i = samples - 1; i >= 0; --i) {
    in.snap = sim::simAt(kSimTimeMS - 2000 * int64_t{i}, cards);
    recordHistory(in.history, in.snap);
  }
  in.width = width;
  in.height = height;
  in.state = "live";
  in.last = "15:09:03";
  in.kind = "native";
  in.refresh = std::chrono::seconds(2);
  in.view = view;
  if (view == ViewMode::Cards) in.history = {};  // as the dashboard leaves it for this view
  return in;
}

namespace {

ViewCase sized(const std::string& name, int cards, int w, int h, ViewMode view) {
  return {name + "_" + std::to_string(w) + "x" + std::to_string(h), simInput(cards, w, h, view)};
}

}  // namespace

std::vector<ViewCase> viewCases() {
  std::vector<ViewCase> out;
  for (auto [w, h] : {std::pair{80, 24}, {200, 60}}) {
    for (int cards : {1, 4, 16}) {
      const std::string n = std::to_string(cards);
      out.push_back(sized("fleet_" + n + "_cards", cards, w, h, ViewMode::Fleet));
      out.push_back(sized("graphs_" + n + "_cards", cards, w, h, ViewMode::Graphs));
    }
    ViewCase focused = sized("graphs_gpu2_of_4", 4, w, h, ViewMode::Graphs);
    focused.in.focus = 2;
    out.push_back(focused);
  }
  ViewCase c = sized("cards_gpu2_of_4", 4, 80, 24, ViewMode::Cards);
  c.in.focus = 2;
  out.push_back(c);
  c = sized("fleet_gpu3_of_4", 4, 80, 24, ViewMode::Fleet);
  c.in.focus = 3;
  out.push_back(c);
  c = sized("cards_4_cards_scrolled_20", 4, 80, 24, ViewMode::Cards);
  c.in.scroll = 20;
  out.push_back(c);
  c = sized("fleet_16_cards_scrolled_to_end", 16, 100, 24, ViewMode::Fleet);
  c.in.scroll = 1000;  // past the end: drawn at the end
  out.push_back(c);
  const std::pair<SortOrder, const char*> orders[] = {{SortOrder::Engine3D, "3d"},
                                                      {SortOrder::EngineCMP, "cmp"},
                                                      {SortOrder::EngineVID, "vid"},
                                                      {SortOrder::PID, "pid"},
                                                      {SortOrder::Name, "name"}};
  for (auto [order, name] : orders) {
    c = sized(std::string("fleet_4_cards_by_") + name, 4, 80, 24, ViewMode::Fleet);
    c.in.sort = order;
    out.push_back(c);
  }
  for (auto [view, name] : {std::pair{ViewMode::Cards, "cards"},
                            {ViewMode::Fleet, "fleet"},
                            {ViewMode::Graphs, "graphs"}}) {
    c = sized(std::string("no_color_") + name + "_4_cards", 4, 80, 24, view);
    c.in.theme = Theme{};
    if (view == ViewMode::Graphs) c.in.focus = 0;
    out.push_back(c);
  }
  return out;
}

}  // namespace voltrim::frontend::testing
