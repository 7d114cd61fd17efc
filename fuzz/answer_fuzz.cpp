// Feeds arbitrary bytes to the reader of the API's answers, whole and in pieces of a size the
// first byte picks: besides not crashing, both ways must hand over the same series and end the
// same way. Every series then goes into a fleet, a card's, a process's or a host's.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "remote/answer.h"
#include "remote/assemble.h"
#include "remote/history.h"

using namespace voltrim::remote;

namespace {

// The answer in pieces of one size.
class Pieces : public ByteSource {
 public:
  Pieces(std::string_view body, size_t size) : body_(body), size_(size) {}
  std::string_view Next() override {
    const std::string_view piece = body_.substr(0, size_);
    body_.remove_prefix(piece.size());
    return piece;
  }

 private:
  std::string_view body_;
  size_t size_;
};

// Everything a series carries, as text.
std::string flat(const Series& s) {
  std::string out;
  for (const auto& l : s.Labels) out.append(l.Name).append("=").append(l.Value).append(",");
  for (const auto& p : s.Points) {
    out.append(std::to_string(p.AtMS)).append(p.Number ? std::to_string(p.Value) : "x");
  }
  return out;
}

struct Read {
  std::vector<std::string> series;
  std::string err;
};

Read read(ByteSource& src, std::string_view type) {
  Read r;
  auto [answer, err] = ReadAnswer(src, type, [&](const Series& s) {
    r.series.push_back(flat(s));
    return voltrim::base::Error();
  });
  r.err = err.Message();
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view type = (data[0] & 1) != 0 ? "matrix" : "vector";
  const size_t piece = 1 + (data[0] >> 1);
  const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);

  Pieces whole(body, body.size() + 1), pieces(body, piece);
  const Read a = read(whole, type), b = read(pieces, type);
  if (a.series != b.series || a.err != b.err) __builtin_trap();

  FleetBuilder fleet;
  HistoryBuilder history(0, 1000, 10);
  Pieces again(body, piece);
  (void)ReadAnswer(again, type, [&](const Series& s) {
    if (type == "matrix") return history.Add(s);
    const std::string_view name = s.Label("__name__");
    if (name.empty()) return fleet.AddHostFact(s);
    if (name == "b70_gpu_power_cap_milliwatts") return fleet.AddIdentity(s);
    if (name.starts_with("b70_gpu_")) return fleet.AddCard(s);
    return fleet.AddProcess(s);
  });
  (void)fleet.Finish(1'750'000'000'000);
  (void)history.Finish();
  return 0;
}
