// The series a user narrows the dashboard to: a label matcher list such as
// {job="gpu",rack="r12"}, checked here and put into every query voltrim sends.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"

namespace voltrim::remote {

class Selector {
 public:
  Selector() = default;  // every series

  // Reads a matcher list: braces around label matchers (NAME, one of = != =~ !~, a quoted
  // string) separated by commas. The metric name is voltrim's to choose and may not be matched.
  static std::pair<Selector, base::Error> Parse(std::string_view text);

  // A vector selector of metric (may be empty) with the matchers first given in more (may be
  // empty) and then this selector's: Of("up", "a=\"1\"") is up{a="1",job="gpu"}.
  std::string Of(std::string_view metric, std::string_view more = "") const;

  // This selector and matcher too (a matcher voltrim writes, not checked again).
  Selector With(const std::string& matcher) const;

  // The matchers as they will be sent, without braces; empty for every series.
  const std::string& Matchers() const { return matchers_; }

 private:
  std::string matchers_;  // each matcher as written, joined by commas
};

}  // namespace voltrim::remote
