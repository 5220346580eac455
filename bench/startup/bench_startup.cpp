// Cold start of the app against a bare Qt window, side by side in one run:
//   Startup/App        – the real executable on a fresh data directory, offscreen, with --quit-after-first-frame:
//                        from starting the process until it says it has painted its first frame;
//   Startup/BareWindow – a bare Qt window program of the same size that paints one frame, says so and ends.
// The way out (the app closes its stores and joins its threads) is not start-up; it is reported beside, as
// to_exit_ms, the time from the start of the process to its end.
// Every repetition starts one process; repetitions of both run in random order so that load on the machine hits
// both sides alike. The last lines print both medians and their ratio against the goal (the app within 1.3× of
// the bare window), and the page faults of each side (a fresh page costs tens of microseconds on a loaded
// machine).
// Run: bench_startup [--app PATH] [--bare PATH] [google benchmark flags]
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <cerrno>
#include <chrono>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bench/BenchmarkDefaults.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string gApp = KOLUMTA_EXECUTABLE;
std::string gBare = BARE_WINDOW_EXECUTABLE;

struct Exit {
  int status = -1;
  double firstFrameSeconds = -1;  // from the start of the process to its "first frame" line
  double exitSeconds = -1;        // from the start of the process to its end
  long minorFaults = 0;
  long majorFaults = 0;
};

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Starts `argv` with the environment of this process, its standard output on a pipe; notes when the program writes
// its "first frame" line (both programs write it once their first frame has been painted) and when it ends.
Exit run(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  Exit out;
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return out;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
  pid_t pid = 0;
  const auto start = Clock::now();
  const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  if (rc != 0) {
    ::close(pipeFds[0]);
    return out;
  }
  // Everything the program writes is read (so that it never blocks on a full pipe); the line is looked for.
  std::string written;
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    written.append(buffer, static_cast<std::size_t>(n));
    if (out.firstFrameSeconds < 0 && written.find("first frame\n") != std::string::npos)
      out.firstFrameSeconds = secondsSince(start);
  }
  ::close(pipeFds[0]);
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return out;
  out.exitSeconds = secondsSince(start);
  out.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  out.minorFaults = usage.ru_minflt;
  out.majorFaults = usage.ru_majflt;
  return out;
}

// Each iteration's time is the way to the first frame; the way to the end of the process and the page faults are
// counters beside it.
void measure(benchmark::State& state, const std::function<std::vector<std::string>(const fs::path&)>& command) {
  const fs::path data = fs::temp_directory_path() / ("kolumta-startup-" + std::to_string(::getpid()));
  long faults = 0;
  double toExit = 0;
  for (auto _ : state) {
    fs::remove_all(data);
    fs::create_directories(data);
    const auto argv = command(data);
    const Exit e = run(argv);
    if (e.status != 0 || e.firstFrameSeconds < 0) {
      state.SkipWithError((argv[0] + (e.status != 0 ? " ended with status " + std::to_string(e.status)
                                                    : std::string(" never reported its first frame")))
                              .c_str());
      break;
    }
    state.SetIterationTime(e.firstFrameSeconds);
    toExit += e.exitSeconds;
    faults += e.minorFaults + e.majorFaults;
  }
  fs::remove_all(data);
  state.counters["page_faults"] = benchmark::Counter(double(faults), benchmark::Counter::kAvgIterations);
  state.counters["to_exit_ms"] = benchmark::Counter(toExit * 1e3, benchmark::Counter::kAvgIterations);
}

void BM_StartApp(benchmark::State& state) {
  // A closed local port as the server, so that nothing the app may ask at start leaves the machine.
  measure(state, [](const fs::path& data) {
    return std::vector<std::string>{gApp, "--data-dir", data.string(), "--server", "http://127.0.0.1:9/",
                                    "--quit-after-first-frame"};
  });
}

void BM_StartBareWindow(benchmark::State& state) {
  measure(state, [](const fs::path&) { return std::vector<std::string>{gBare}; });
}

BENCHMARK(BM_StartApp)->Name("Startup/App")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_StartBareWindow)->Name("Startup/BareWindow")->Unit(benchmark::kMillisecond)->UseManualTime()
    ->Iterations(1);

// Prints the usual table and keeps each benchmark's median time and page faults for the comparison at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  struct Median {
    double seconds = 0;
    double faults = 0;
    double toExitMs = 0;
  };
  std::map<std::string, Median> medians;  // by benchmark name
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Aggregate || r.aggregate_name != "median") continue;
      Median& m = medians[r.run_name.function_name];
      m.seconds = r.real_accumulated_time / double(r.iterations);
      if (auto it = r.counters.find("page_faults"); it != r.counters.end()) m.faults = it->second.value;
      if (auto it = r.counters.find("to_exit_ms"); it != r.counters.end()) m.toExitMs = it->second.value;
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  // Our own flags; the rest goes to the benchmark library.
  std::vector<char*> rest;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if ((a == "--app" || a == "--bare") && i + 1 < argc) {
      (a == "--app" ? gApp : gBare) = argv[++i];
      continue;
    }
    rest.push_back(argv[i]);
  }
  // Both programs paint offscreen, as the app's tests do.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  bench::initialize(argv[0],
                    {"--benchmark_repetitions=15", "--benchmark_enable_random_interleaving=true",
                     "--benchmark_report_aggregates_only=true"},
                    rest);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto app = reporter.medians.find("Startup/App"), bare = reporter.medians.find("Startup/BareWindow");
  if (app != reporter.medians.end() && bare != reporter.medians.end() && bare->second.seconds > 0) {
    std::printf("\nfirst frame: bare Qt window %.0f ms (%.0f page faults), app %.0f ms (%.0f page faults)\n",
                bare->second.seconds * 1e3, bare->second.faults, app->second.seconds * 1e3, app->second.faults);
    std::printf("app/bare window time = %.2f (goal <= 1.30)\n", app->second.seconds / bare->second.seconds);
    bench::printGoal("startup-vs-bare-window", app->second.seconds / bare->second.seconds, "<=", 1.3);
    std::printf("to the end of the process: bare Qt window %.0f ms, app %.0f ms\n", bare->second.toExitMs,
                app->second.toExitMs);
  }
  benchmark::Shutdown();
  return 0;
}
