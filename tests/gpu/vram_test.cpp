#include <gtest/gtest.h>

#include "fake_xe.h"
#include "fixtures/tree.h"
#include "gpu/vram_xe.h"

namespace voltrim::gpu {
namespace {

using testing::FakeXe;
using testing::MemRegionsReply;

constexpr uint64_t kGiB = uint64_t{1} << 30;

// A regular file stands in for the render node; the replaced ioctl plays the driver.
struct VramFixture {
  fixtures::TempDir dir;
  std::string node = dir / "renderD128";
  FakeXe fake;
  Effects effects;
  VramFixture() {
    fixtures::WriteFile(node, "");
    effects.xeIoctl = [this](int fd, unsigned long req, void* arg) { return fake(fd, req, arg); };
  }
  VRAMAnswer query(const std::string& renderNode) { return queryVRAM(renderNode, effects); }
};

// n regions of system memory, the last one device memory of n GiB with n - 1 bytes used.
std::vector<unsigned char> manyRegions(uint64_t n) {
  std::vector<testing::Region> regions(n - 1, testing::Region{0, kGiB, 1});
  regions.push_back({1, n * kGiB, n - 1});
  return MemRegionsReply(regions);
}

TEST(VRAM, Replies) {
  struct Case {
    const char* name;
    std::vector<unsigned char> reply;
    VRAMAnswer want;
  } cases[] = {
      {"system then device memory",
       MemRegionsReply({{0, 64 * kGiB, kGiB}, {1, 32 * kGiB, 8 * kGiB}}),
       {8 * kGiB, 32 * kGiB, true}},
      {"the last device-memory region wins",
       MemRegionsReply({{1, 16 * kGiB, kGiB}, {0, kGiB, 1}, {1, 32 * kGiB, 2 * kGiB}}),
       {2 * kGiB, 32 * kGiB, true}},
      {"count beyond the records sent",
       MemRegionsReply({{0, kGiB, 0}, {1, 32 * kGiB, 3 * kGiB}}, 3),
       {3 * kGiB, 32 * kGiB, true}},
      {"a huge count", MemRegionsReply({{1, kGiB, 5}}, 0xffffffff), {5, kGiB, true}},
      {"total 0 still answers", MemRegionsReply({{1, 0, 0}}), {0, 0, true}},
      {"no device memory", MemRegionsReply({{0, kGiB, 0}, {2, kGiB, 0}}), {0, 0, false}},
      {"no regions", MemRegionsReply({}), {0, 0, false}},
      {"more regions than a small reply holds", manyRegions(40), {39, 40 * kGiB, true}},
  };
  for (const Case& c : cases) {
    VramFixture f;
    f.fake.reply = c.reply;
    auto got = f.query(f.node);
    EXPECT_EQ(got.used, c.want.used) << c.name;
    EXPECT_EQ(got.total, c.want.total) << c.name;
    EXPECT_EQ(got.ok, c.want.ok) << c.name;
    EXPECT_EQ(f.fake.calls, 2) << c.name;
    EXPECT_TRUE(f.fake.protocolOK) << c.name;
  }
}

TEST(VRAM, ClaimedCountBeyondTheBufferReadsOnlyWholeRecords) {
  // Three records sent, but the driver's size holds only two: the third is never looked at.
  VramFixture f;
  f.fake.reply = MemRegionsReply({{1, kGiB, 1}, {0, 0, 0}, {1, 2 * kGiB, 2}});
  f.fake.sizeOverride = static_cast<int64_t>(f.fake.reply.size()) - 1;
  auto got = f.query(f.node);
  EXPECT_TRUE(got.ok);
  EXPECT_EQ(got.total, kGiB);
}

TEST(VRAM, Failures) {
  struct {
    const char* name;
    int failCall;
    int64_t size;
    int calls;
  } cases[] = {
      {"first call fails", 1, -1, 1},
      {"second call fails", 2, -1, 2},
      {"reply size 0", 0, 0, 1},
      {"reply shorter than its header", 0, 4, 2},
  };
  for (const auto& c : cases) {
    VramFixture f;
    f.fake.reply = MemRegionsReply({{1, kGiB, 1}});
    f.fake.failCall = c.failCall;
    f.fake.sizeOverride = c.size;
    auto got = f.query(f.node);
    EXPECT_FALSE(got.ok) << c.name;
    EXPECT_EQ(got.total, 0u) << c.name;
    EXPECT_EQ(f.fake.calls, c.calls) << c.name;
  }
}

TEST(VRAM, NodeMissingOrUnopenable) {
  VramFixture f;
  EXPECT_FALSE(f.query(f.dir / "renderD129").ok);  // no such node
  EXPECT_EQ(f.fake.calls, 0);
  int opens = 0;
  f.effects.openRenderNode = [&](const std::string&) {
    opens++;
    return -1;
  };
  EXPECT_FALSE(f.query("").ok);  // a card without a render node: nothing is opened
  EXPECT_EQ(opens, 0);
  EXPECT_FALSE(f.query("/dev/dri/renderD128").ok);
  EXPECT_EQ(opens, 1);
  EXPECT_EQ(f.fake.calls, 0);
}

}  // namespace
}  // namespace voltrim::gpu
