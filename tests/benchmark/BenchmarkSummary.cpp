/*
 * Runs the command line's benchmarks through a console reporter that both collects and prints. For
 * each benchmark it keeps one run, the median aggregate when repeated or else the lone iteration
 * run, converts its per-iteration times to nanoseconds and stores them by run name. Errored runs
 * are printed but never stored. Printing is held back until Finalize, which sorts the kept runs
 * into declaration order. Once all runs are over, the caller's summary sees the stored figures,
 * and only if there are any.
 */
#include "BenchmarkSummary.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace
{
    /** Keeps one run per benchmark (the median when it was repeated, else its one run) and prints
        them all at the end in the order the benchmarks were declared, however they were interleaved. */
    class CollectingReporter final : public benchmark::ConsoleReporter
    {
    public:
        // Colour codes only when stdout is a terminal, so piped or redirected output stays plain
        // text.
        CollectingReporter()
            : ConsoleReporter (isatty (fileno (stdout)) != 0 ? OO_ColorTabular : OO_Tabular) {}

        void ReportRuns (const std::vector<Run>& runs) override
        {
            for (const auto& run : runs)
            {
                // A repeated benchmark reports every repetition plus its aggregates; of those only
                // the median is kept.
                const auto isMedian = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
                const auto isSingle = run.run_type == Run::RT_Iteration && run.repetitions <= 1;

                // Errored runs are kept for printing so their message still appears, but the next
                // check keeps them out of the results.
                if (run.error_occurred || isMedian || isSingle)
                    shown.push_back (run);

                if (run.error_occurred || ! (isMedian || isSingle))
                    continue;

                // The multiplier is units per second: for milliseconds it is 1e3, so toNs is 1e6
                // and a 2.5 ms run becomes 2.5e6 ns.
                const auto toNs = 1.0e9 / benchmark::GetTimeUnitMultiplier (run.time_unit);
                BenchmarkFigures figures;
                figures.realNs = run.GetAdjustedRealTime() * toNs;
                figures.cpuNs = run.GetAdjustedCPUTime() * toNs;

                for (const auto& [name, counter] : run.counters)
                    figures.counters[name] = counter.value;

                // A second run with the same name overwrites the first.
                results[run.run_name.str()] = figures;
            }
        }

        void Finalize() override
        {
            // Family index follows declaration order and the instance index follows argument
            // order, so the printout no longer depends on the order the runs finished.
            std::stable_sort (shown.begin(), shown.end(), [] (const Run& a, const Run& b)
            {
                return std::make_pair (a.family_index, a.per_family_instance_index)
                     < std::make_pair (b.family_index, b.per_family_instance_index);
            });

            ConsoleReporter::ReportRuns (shown);
            ConsoleReporter::Finalize();
        }

        std::vector<Run> shown;
        BenchmarkResults results;
    };
}

int runBenchmarksWithSummary (int argc, char** argv, const std::function<void (const BenchmarkResults&)>& summarise)
{
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();

    // Nothing is collected when the filter matches no benchmark or every run failed; the summary
    // is then skipped rather than handed an empty map.
    if (! reporter.results.empty())
        summarise (reporter.results);

    std::fflush (stdout);
    return 0;
}
