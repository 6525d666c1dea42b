#pragma once

#include <functional>
#include <map>
#include <string>

/** One benchmark's figures: the median of its repetitions when it had several, else its one run.
    Times are nanoseconds per iteration; counters are as Google Benchmark printed them. */
struct BenchmarkFigures
{
    double realNs = 0.0;
    double cpuNs = 0.0;
    std::map<std::string, double> counters;
};

/** Figures by run name, such as "processBlock/rate:48000/block:512". */
using BenchmarkResults = std::map<std::string, BenchmarkFigures>;

/** Runs the benchmarks that the command line picks, with Google Benchmark's usual console output,
    then lets `summarise` print a short comparison from their figures. Returns main()'s result. */
int runBenchmarksWithSummary (int argc, char** argv, const std::function<void (const BenchmarkResults&)>& summarise);
