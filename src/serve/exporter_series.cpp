#include "serve/exporter_series.h"

#include <string_view>

#include "base/text.h"

namespace voltrim::serve {

namespace {

void family(std::string& out, std::string_view name, std::string_view type, std::string_view help) {
  out.append("# HELP ").append(name).append(" ").append(help).append("\n");
  out.append("# TYPE ").append(name).append(" ").append(type).append("\n");
}

}  // namespace

void AppendExporterSeries(std::string& out, const ExporterStats& stats) {
  family(out, "b70_exporter_build_info", "gauge", "The exporter's version; always 1.");
  // The version is the build's own text: digits and dots, nothing a label must escape.
  out.append("b70_exporter_build_info{version=\"").append(stats.Version).append("\"} 1\n");

  family(out, "b70_exporter_scrape_duration_seconds", "gauge",
         "Duration of the collection this scrape was answered from.");
  out.append("b70_exporter_scrape_duration_seconds ");
  base::AppendFixed(out, stats.ScrapeDurationSeconds, 6);
  out.append("\n");

  family(out, "b70_exporter_collections_total", "counter",
         "Collections since the exporter started, the one at the start included.");
  out.append("b70_exporter_collections_total ");
  base::AppendUint(out, stats.Collections);
  out.append("\n");

  family(out, "b70_exporter_collection_errors_total", "counter",
         "Collections that failed or could not read everything.");
  out.append("b70_exporter_collection_errors_total ");
  base::AppendUint(out, stats.CollectionErrors);
  out.append("\n");

  family(out, "b70_exporter_last_success_timestamp_seconds", "gauge",
         "Unix time of the end of the last collection without a problem; 0 before the first.");
  out.append("b70_exporter_last_success_timestamp_seconds ");
  base::AppendFixed(out, static_cast<double>(stats.LastSuccessUnixMS) / 1000.0, 3);
  out.append("\n");
}

}  // namespace voltrim::serve
