#!/usr/bin/env bash
# The README's benchmark command: builds the Release plug-in, a bare JUCE plug-in beside it and the
# benchmark programs, then runs them. Each program prints, for every benchmark, the median of five
# interleaved repetitions, then a short table that sets the reader beside libltc alone (audio) or
# beside bare JUCE (editor, module). Arguments go to every program as Google Benchmark flags, e.g.
# scripts/bench.sh --benchmark_filter=processBlock
set -euo pipefail
source "$(dirname "$0")/common.sh"

eval "$("$repo_root/scripts/setup.sh" --tests)"
export QUOREL_JUCE_DIR

configure_preset release -DQUOREL_BUILD_BENCHMARKS=ON
cmake --build "$(preset_dir release)" --target quorel_benchmarks -j "$jobs" >&2

bench_dir="$(preset_dir release)/tests/benchmark"
echo "machine: $(lscpu | sed -n 's/^Model name: *//p'), $(nproc) cores; load average $(cut -d' ' -f1-3 /proc/loadavg)"

# Repetitions in random order, so that a burst of other work on the machine spreads over all the
# benchmarks instead of spoiling one side of a comparison; the median of each is shown.
flags=(--benchmark_repetitions=5 --benchmark_min_time=0.2 --benchmark_enable_random_interleaving=true)

for program in quorel_audio_bench quorel_editor_bench quorel_module_bench; do
    echo
    echo "== $program"
    # JUCE's editor and the modules' message thread open an X display: a virtual one serves them all.
    xvfb-run -a "$bench_dir/$program" "${flags[@]}" "$@"
done
