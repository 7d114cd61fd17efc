// Answers of a Prometheus server that the client must survive, from the fake server: each is
// an error or a note, never a crash or a hang. The client's tests and the dashboard's share it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "fake_server.h"

namespace voltrim::remote {

using Labels = std::map<std::string, std::string>;

// A series of a vector answer as the API writes it; the labels are JSON text already.
std::string series(const Labels& labels, const std::string& value);
std::string vectorOf(const std::vector<std::string>& items, const std::string& extra = "");
// A healthy host h1 with one card (GPU0 at 123 W), answered query by query.
std::string goodAnswer(const std::string& query);
bool isCardQuery(const std::string& q);

struct BadCase {
  const char* name;
  std::function<FakeReply(const std::string& query)> reply;
  const char* want;  // in the error's message, or in a note when the refresh succeeds
  bool fails = true;
  uint64_t maxSent = 0;  // when set: the server got to write no more than this
  std::chrono::milliseconds timeout{10'000};
};

inline void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

std::vector<BadCase> BadCases();
// The case's name as a test's: letters and digits.
std::string BadCaseName(const ::testing::TestParamInfo<BadCase>& p);

}  // namespace voltrim::remote
