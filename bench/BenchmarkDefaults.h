#pragma once
// The start of Google Benchmark for the programs of bench/: their default flags first, then the command line, so
// that flags given on the command line win.
#include <benchmark/benchmark.h>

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

}  // namespace bench
