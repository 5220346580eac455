#pragma once
// The start of Google Benchmark for the programs of bench/: their default flags first, then the command line, so
// that flags given on the command line win; the median helpers their last lines use; and the goal lines that
// bench/run-all reads.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace bench {

// `arguments`: the command line after the program's name (less any flags of the program's own).
inline void initialize(const char* program, std::vector<std::string> defaults, const std::vector<char*>& arguments) {
  std::vector<char*> args{const_cast<char*>(program)};
  for (auto& flag : defaults) args.push_back(flag.data());
  args.insert(args.end(), arguments.begin(), arguments.end());
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
}

// The median of the values (0 for none).
inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
  return v[v.size() / 2];
}

// One goal and its figure, for bench/run-all: "GOAL <name> <figure> <op> <goal>" (see DESIGN.md, bench/). `name` has
// no spaces and ends with the unit when the figure has one; `op` is one of <= >= < >.
inline void printGoal(const char* name, double figure, const char* op, double goal) {
  std::printf("GOAL %s %.3f %s %g\n", name, figure, op, goal);
}

// Shows the aggregates and keeps each benchmark's median time per iteration, by benchmark name.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> medians;
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
        medians[r.run_name.str()] = r.real_accumulated_time / double(r.iterations);
  }
};

}  // namespace bench
