// The sample lines of an exposition as series of an answer, for feeding voltrim's own output
// to the code that reads a server's answers.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "remote/answer.h"

namespace voltrim::remote {

struct OwnedSeries {
  std::vector<std::pair<std::string, std::string>> labels;  // __name__ first
  std::string value;

  // The series as the answer reader hands it over, at atMS; it points into this record.
  Series View(int64_t atMS) const;
  std::string Name() const { return labels.front().second; }
};

// Every sample line of text, each with the extra labels added (the target's, as a scrape
// adds them).
std::vector<OwnedSeries> ParseExposition(
    const std::string& text, const std::vector<std::pair<std::string, std::string>>& extra);

}  // namespace voltrim::remote
