#include "serve/exporter_series.h"

#include <gtest/gtest.h>

namespace voltrim::serve {
namespace {

TEST(ExporterSeries, WritesFiveFamilies) {
  std::string out = "before\n";
  AppendExporterSeries(out, {"1.1.2", 0.0123456, 7, 2, 1'750'000'000'001});
  EXPECT_EQ(out,
            "before\n"
            "# HELP b70_exporter_build_info The exporter's version; always 1.\n"
            "# TYPE b70_exporter_build_info gauge\n"
            "b70_exporter_build_info{version=\"1.1.2\"} 1\n"
            "# HELP b70_exporter_scrape_duration_seconds Duration of the collection this scrape "
            "was answered from.\n"
            "# TYPE b70_exporter_scrape_duration_seconds gauge\n"
            "b70_exporter_scrape_duration_seconds 0.012346\n"
            "# HELP b70_exporter_collections_total Collections since the exporter started, the "
            "one at the start included.\n"
            "# TYPE b70_exporter_collections_total counter\n"
            "b70_exporter_collections_total 7\n"
            "# HELP b70_exporter_collection_errors_total Collections that failed or could not "
            "read everything.\n"
            "# TYPE b70_exporter_collection_errors_total counter\n"
            "b70_exporter_collection_errors_total 2\n"
            "# HELP b70_exporter_last_success_timestamp_seconds Unix time of the end of the last "
            "collection without a problem; 0 before the first.\n"
            "# TYPE b70_exporter_last_success_timestamp_seconds gauge\n"
            "b70_exporter_last_success_timestamp_seconds 1750000000.001\n");
}

}  // namespace
}  // namespace voltrim::serve
