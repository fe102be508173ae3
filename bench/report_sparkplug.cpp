// Rows of the Sparkplug B edge node at 100 000 variables
// (sparkplug_publish_cost.cpp): its CPU per scan with none, 1 % and all of
// the values changed, each changed value a metric of its device's DDATA.
#include "report_publish_scan.h"

namespace orvexbench {

void AddSparkplugRows(Report &report, const std::vector<BenchmarkFigure> &figures)
{
    AddPublishScanRows(report, figures,
                       PublishScanRows{"BM_SparkplugPublishScan100k",
                                       "Sparkplug node, 100 000 variables: ", "metric"});
}

} // namespace orvexbench
