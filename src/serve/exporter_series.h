// The exporter's own series, served after the exposition (and never written by --format prom):
// they say how the exporter fares, so that a card that cannot be read is told apart from a
// host that is down.
#pragma once

#include <cstdint>
#include <string>

namespace voltrim::serve {

struct ExporterStats {
  std::string Version;
  double ScrapeDurationSeconds = 0;  // of the collection the scrape is answered from
  uint64_t Collections = 0;
  uint64_t CollectionErrors = 0;
  int64_t LastSuccessUnixMS = 0;  // 0 before the first collection without a problem
};

// Appends the five families, each with its HELP and TYPE lines.
void AppendExporterSeries(std::string& out, const ExporterStats& stats);

}  // namespace voltrim::serve
