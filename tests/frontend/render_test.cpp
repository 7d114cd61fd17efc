#include "frontend/render.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "frontend/duration_text.h"
#include "screen_fixtures.h"
#include "telvaros-tui-kit/layout/width.h"

namespace voltrim::frontend {
namespace {

using namespace std::chrono_literals;
using fixtures::fullCard;
using testing::lines;
using testing::row;
using ::testing::StartsWith;
using testing::stripANSI;
using tuikit::layout::Width;

snapshot::Snapshot oneCard() {
  snapshot::Snapshot s;
  s.GPUs = {fullCard(0)};
  s.Processes = testing::threeProcesses();
  return s;
}

std::string rule(int w) {
  std::string s;
  for (int i = 0; i < w; ++i) s += "─";
  return s;
}

TEST(Render, TypicalScreenAt100x40) {
  std::string screen = render(testing::input(oneCard(), 100, 40));
  auto ls = lines(screen);
  ASSERT_EQ(ls.size(), 40u);
  EXPECT_THAT(row(screen, 1), StartsWith("╭ ◆ Voltrim ─"));
  EXPECT_THAT(row(screen, 2), StartsWith("│ GPU   1× Intel A"));
  EXPECT_THAT(row(screen, 3), StartsWith("│ SUM  pwr 123"));
  EXPECT_THAT(row(screen, 4), StartsWith("╰─"));
  EXPECT_EQ(row(screen, 5), "");
  EXPECT_THAT(row(screen, 6), StartsWith("╭ GPU0 ·"));
  EXPECT_THAT(row(screen, 19), StartsWith("╰─"));
  EXPECT_EQ(row(screen, 20), "");
  EXPECT_THAT(row(screen, 21), StartsWith("╭ Processes ─"));
  EXPECT_THAT(row(screen, 26), StartsWith("╰─"));
  for (size_t r = 27; r <= 38; ++r) EXPECT_EQ(row(screen, r), "") << r;
  EXPECT_EQ(row(screen, 39), rule(100));
  EXPECT_EQ(row(screen, 40), " q  quit ·  p  pause ·  +/-  rate (2s) ·  r  reset peaks ·  ?  help");
}

TEST(Render, FitsTheHeight) {
  const std::string notice = "  … (resize terminal for full telemetry)";
  std::string full = render(testing::input(oneCard(), 100, 0));
  auto fullLines = lines(full);
  ASSERT_EQ(fullLines.size(), 28u);  // 26 lines of header and body, then the footer

  std::string s24 = render(testing::input(oneCard(), 100, 24));
  auto ls = lines(s24);
  ASSERT_EQ(ls.size(), 24u);
  for (size_t i = 0; i < 21; ++i) EXPECT_EQ(ls[i], fullLines[i]) << i;
  EXPECT_EQ(row(s24, 22), notice);
  EXPECT_EQ(row(s24, 23), rule(100));

  // Shorter than the footer: the bottom rows, as the terminal would scroll them.
  std::string s2 = render(testing::input(oneCard(), 100, 2));
  EXPECT_EQ(lines(s2), (std::vector<std::string>{fullLines[26], fullLines[27]}));
  std::string s1 = render(testing::input(oneCard(), 100, 1));
  EXPECT_EQ(lines(s1), std::vector<std::string>{fullLines[27]});
  std::string s3 = render(testing::input(oneCard(), 100, 3));
  EXPECT_EQ(row(s3, 1), notice);
}

TEST(Render, HeaderValues) {
  auto header = [](snapshot::Snapshot s) {
    return row(render(testing::input(std::move(s), 120, 0)), 3);
  };
  snapshot::Snapshot s;
  s.GPUs = {fullCard(0), fullCard(1)};
  s.GPUs[0].PowerMW = 1000;
  s.GPUs[1].PowerMW = 499;
  EXPECT_NE(header(s).find("pwr 1W · vram 16.0G/64.0G · hot 52°C · procs 0 "), std::string::npos);
  s.GPUs[1].PowerMW = 500;
  EXPECT_NE(header(s).find("pwr 2W "), std::string::npos);
  s.GPUs[0].PowerMW = s.GPUs[1].PowerMW = 0;
  s.GPUs[1].VRAMKnown = false;
  s.GPUs[0].TempMaxMC = s.GPUs[1].TempMaxMC = -5000;
  s.DeniedPIDs = 3;
  EXPECT_NE(header(s).find("pwr 0W · vram n/a · hot 0°C · procs 0 (3 hidden)"), std::string::npos);
  // Sums of absurd outside values saturate rather than overflow.
  s.GPUs[0].PowerMW = s.GPUs[1].PowerMW = INT64_MAX;
  s.GPUs[0].VRAMUsedBytes = s.GPUs[1].VRAMUsedBytes = UINT64_MAX;
  EXPECT_NE(header(s).find("pwr 9223372036854776W"), std::string::npos);
  EXPECT_THAT(row(render(testing::input(s, 120, 0)), 2),
              StartsWith("│ GPU   2× Intel Arc Pro · drv xe · link"));
}

TEST(Render, FooterAndDegradedPanel) {
  auto in = testing::input({}, 100, 24);
  in.paused = true;
  in.refresh = 250ms;
  std::string screen = render(in);
  EXPECT_EQ(row(screen, 24),
            " q  quit ·  p  resume ·  +/-  rate (250ms) ·  r  reset peaks ·  ?  help · PAUSED");
  EXPECT_EQ(row(screen, 2),
            "│ Telvaros GPU Telemetry · no B70 detected" + std::string(57, ' ') + "│");
  EXPECT_THAT(row(screen, 5), StartsWith("╭ GPU ─"));
  EXPECT_THAT(row(screen, 6), StartsWith("│ GPU telemetry unavailable   "));
  EXPECT_THAT(row(screen, 7), StartsWith("│ native collector found no Intel Arc Pro B70 "));

  in.snap.Errs = {std::string(200, 'x') + "\x1b[2J", "second"};
  screen = render(in);
  EXPECT_EQ(row(screen, 7), "│ reason: " + std::string(87, 'x') + "… │");
  EXPECT_EQ(screen.find("\x1b[2J"), std::string::npos);

  in.help = true;  // help replaces the degraded panel
  screen = render(in);
  EXPECT_THAT(row(screen, 5), StartsWith(" Voltrim · help ─"));
  EXPECT_EQ(row(screen, 6),
            " live   native, standalone telemetry from sysfs, hwmon, procfs and DRM");
  EXPECT_EQ(row(screen, 14),
            " oracle   VOLTRIM_COLLECTOR=probe / VOLTRIM_EMIT=probe — parity/debug only");
  EXPECT_EQ(stripANSI(screen).find("unavailable"), std::string::npos);
}

TEST(DurationText, ShortestFormWithUnits) {
  struct Case {
    std::chrono::nanoseconds d;
    const char* want;
  } cases[] = {
      {0ns, "0s"},         {250ms, "250ms"},
      {1500us, "1.5ms"},   {999ns, "999ns"},
      {1500ns, "1.5µs"},   {2s, "2s"},
      {1250ms, "1.25s"},   {10s, "10s"},
      {90s, "1m30s"},      {1h, "1h0m0s"},
      {-1500ms, "-1.5s"},  {1ns + 1s, "1.000000001s"},
      {29750ms, "29.75s"}, {std::chrono::nanoseconds(INT64_MIN), "-2562047h47m16.854775808s"},
  };
  for (const auto& c : cases) EXPECT_EQ(durationText(c.d), c.want);
}

// Every screen fits its terminal: each line exactly the width in cells, never more lines
// than the height (and exactly the height from three rows on). With a height, the drawn
// part is the head of the unfitted screen.
TEST(Render, EveryLineIsTheTerminalWidth) {
  std::vector<snapshot::Snapshot> snaps(6);
  snaps[1].Errs = {"probe failed: \x1b[31m" + std::string(300, 'e')};
  snaps[2] = oneCard();
  for (int i = 0; i < 4; ++i) snaps[3].GPUs.push_back(fullCard(i));
  snaps[3].GPUs[1].Status = "limited";
  snaps[3].GPUs[2].VRAMKnown = false;
  snaps[3].GPUs[3].TempCoreStale = true;
  snaps[3].Processes = fixtures::manyProcesses(60, 4);
  snaps[3].DeniedPIDs = 4;
  snaps[4] = oneCard();
  snaps[4].GPUs[0].Name = "显卡 \U0001F468\u200D\U0001F469\u200D\U0001F467 e\u0301 \xff";
  snaps[4].Processes[0].Name = "进程名称很长很长很长很长很长很长很长很长很长很长很长";
  snaps[5] = oneCard();
  snaps[5].GPUs[0].GDDRMaxMC = 0;

  for (size_t si = 0; si < snaps.size(); ++si) {
    for (int w : {0, 1, 2, 5, 8, 12, 20, 39, 40, 41, 54, 55, 80, 100, 133, 200, 1000}) {
      for (int h : {0, 1, 2, 3, 4, 10, 24, 40, 61, 200}) {
        for (bool help : {false, true}) {
          auto in = testing::input(snaps[si], w, h);
          in.help = help;
          in.paused = (w + h) % 2 == 0;
          std::string screen = render(in);
          auto ls = lines(screen);
          const int want = w < 1 ? 80 : w;
          SCOPED_TRACE("snap " + std::to_string(si) + " " + std::to_string(w) + "x" +
                       std::to_string(h) + (help ? " help" : ""));
          if (h >= 1) {
            ASSERT_EQ(ls.size(), static_cast<size_t>(h));
          }
          for (const auto& l : ls) ASSERT_EQ(Width(l), want) << stripANSI(l);
          if (h >= 4) {
            in.height = 0;
            auto unfitted = lines(render(in));
            for (int i = 0; i + 3 < h && i < static_cast<int>(unfitted.size()) - 3; ++i) {
              ASSERT_EQ(ls[static_cast<size_t>(i)], unfitted[static_cast<size_t>(i)]) << i;
            }
          }
        }
      }
    }
  }
  auto in = testing::input(snaps[3], 10000, 60);
  for (const auto& l : lines(render(in))) ASSERT_EQ(Width(l), 10000);
}

}  // namespace
}  // namespace voltrim::frontend
