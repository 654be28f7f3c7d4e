// A console reporter that also keeps, for each benchmark a table entry
// names, its best time per iteration, so that a benchmark can print its
// ratio table after the runs.
#pragma once

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

// Entry needs `std::string name` and `double seconds` (below 0 until a run
// reports). kCpuTime picks CPU time over wall-clock time.
template <class Entry, bool kCpuTime>
class BestTimeReporter : public benchmark::ConsoleReporter {
 public:
  explicit BestTimeReporter(std::vector<Entry>* entries) : entries_(entries) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      // The registered name, without the suffixes such as min_time:... that
      // the full name gains.
      const std::string& name = run.run_name.function_name;
      const double time = kCpuTime ? run.GetAdjustedCPUTime() : run.GetAdjustedRealTime();
      const double seconds = time / benchmark::GetTimeUnitMultiplier(run.time_unit);
      for (Entry& e : *entries_) {
        if (e.name == name && (e.seconds < 0 || seconds < e.seconds)) e.seconds = seconds;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

 private:
  std::vector<Entry>* entries_;
};
