#include "station/summary_report.h"

#include <cstdio>
#include <fstream>

#include "station/out_folder.h"
#include "station/summary_text.h"

bool ReportSummary(const StationSummary& summary, const std::string& out) {
  const std::string table = SummaryTable(summary);
  std::printf("\n%s", table.c_str());
  bool written = WriteSummaryJson(summary, InFolder(out, "summary.json"));
  {
    std::ofstream csv(InFolder(out, "summary.csv"), std::ios::binary | std::ios::trunc);
    csv << SummaryCsv(summary);
    csv.flush();
    written = written && static_cast<bool>(csv);
  }
  if (!written) std::fprintf(stderr, "updater-station: cannot write the summary in %s\n", out.c_str());
  std::printf("Summary: %s, %s\n", InFolder(out, "summary.json").c_str(),
              InFolder(out, "summary.csv").c_str());
  std::fflush(stdout);
  return written;
}
