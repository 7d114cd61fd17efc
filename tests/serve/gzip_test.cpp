#include "serve/gzip.h"

#include <gtest/gtest.h>
#include <zlib.h>

namespace voltrim::serve {
namespace {

std::string gunzip(const std::string& data) {
  z_stream zs{};
  EXPECT_EQ(inflateInit2(&zs, 15 + 16), Z_OK);
  std::string out(1 << 20, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(inflate(&zs, Z_FINISH), Z_STREAM_END);
  out.resize(zs.total_out);
  inflateEnd(&zs);
  return out;
}

TEST(Gzip, RoundTrips) {
  std::string text;
  for (int i = 0; i < 2000; i++)
    text += "b70_gpu_power_milliwatts{gpu=\"" + std::to_string(i) + "\"} 1\n";
  const std::string z = Gzip(text);
  ASSERT_GT(z.size(), 2u);
  EXPECT_EQ(static_cast<unsigned char>(z[0]), 0x1f);  // the gzip magic
  EXPECT_EQ(static_cast<unsigned char>(z[1]), 0x8b);
  EXPECT_LT(z.size(), text.size() / 5);
  EXPECT_EQ(gunzip(z), text);
  EXPECT_EQ(gunzip(Gzip("")), "");
}

TEST(AcceptsGzip, ReadsTheCodingsAndTheirWeights) {
  struct {
    const char* header;
    bool gzip;
  } cases[] = {
      {"gzip", true},
      {"deflate, gzip;q=1.0, *;q=0.5", true},  // what Prometheus sends
      {"GZIP", true},
      {" br , gzip ", true},
      {"*", true},
      {"identity", false},
      {"", false},
      {"gzip;q=0", false},
      {"gzip; q=0.000", false},
      {"gzip;q=0, *", false},  // refused by name: the star does not bring it back
      {"*;q=0", false},
      {"x-gzip", false},
      {"gzipped", false},
  };
  for (const auto& c : cases) EXPECT_EQ(AcceptsGzip(c.header), c.gzip) << c.header;
}

}  // namespace
}  // namespace voltrim::serve
