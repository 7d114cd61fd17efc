#include "collect/native.h"

#include <gtest/gtest.h>

#include <chrono>

#include "fixtures/tree.h"

namespace voltrim::collect {
namespace {

TEST(Native, KindIsNativeBeforeAndAfterCollect) {
  EXPECT_EQ(NewNative().first->Kind(), "native");  // nothing is read until Collect
  fixtures::TempDir d;
  NativeCollector n(gpu::New(gpu::Options{d / "sys", d / "proc"}));
  EXPECT_EQ(n.Kind(), "native");
  n.Collect(base::Context());
  EXPECT_EQ(n.Kind(), "native");
}

TEST(Native, PassesTheCollectorsAnswerThrough) {
  fixtures::TempDir d;
  fixtures::AddCard(d / "sys", fixtures::CardSpec{});
  fixtures::MakeDirs(d / "proc");
  gpu::Options opt{d / "sys", d / "proc"};
  opt.Effects.openRenderNode = [](const std::string&) { return -1; };  // not this machine's
  opt.Effects.wallNow = [] { return std::chrono::system_clock::time_point(std::chrono::hours(1)); };
  NativeCollector a(gpu::New(opt)), b(gpu::New(opt));
  auto [sa, errA] = a.Collect(base::Context());
  auto [sb, errB] = b.Collect(base::Context());
  EXPECT_FALSE(errA);
  EXPECT_EQ(sa.CollectorKind, "native");
  EXPECT_EQ(sa, sb);  // two independent collectors, each primed by its own first call
  EXPECT_EQ(sa.GPUs.size(), 1u);
}

}  // namespace
}  // namespace voltrim::collect
