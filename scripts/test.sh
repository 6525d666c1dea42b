#!/usr/bin/env bash
# Builds everything and runs every test: the Release build (unit tests, the built module in our own
# loader, Steinberg's validator and JUCE's VST3 host on a virtual screen), then the sanitizer builds.
# Sets up whatever is missing first.
set -euo pipefail
source "$(dirname "$0")/common.sh"

eval "$("$repo_root/scripts/setup.sh" --tests)"
export QUOREL_JUCE_DIR QUOREL_VST3SDK_DIR

# Steinberg's validator, built from the SDK's own sources; only its one target.
validator_dir="$build_root/validator"
cmake -S "$QUOREL_VST3SDK_DIR" -B "$validator_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DSMTG_ENABLE_VSTGUI_SUPPORT=OFF -DSMTG_ENABLE_VST3_HOSTING_EXAMPLES=OFF \
    -DSMTG_RUN_VST_VALIDATOR=OFF -DSMTG_CREATE_PLUGIN_LINK=OFF >&2
cmake --build "$validator_dir" --target validator -j "$jobs"
validator="$(find "$validator_dir/bin" -type f -name validator -perm -u+x | head -n 1)"
[[ -x "$validator" ]] || { echo "test: the validator did not build" >&2; exit 1; }

failed=0
run_ctest() {
    ctest --test-dir "$(preset_dir "$1")" --output-on-failure -j "$jobs" || failed=1
}

configure_preset release -DQUOREL_BUILD_TESTS=ON -DQUOREL_VST3_VALIDATOR="$validator"
cmake --build "$(preset_dir release)" -j "$jobs"
run_ctest release

# The sanitizer builds run the tests of our own code instrumented: processor, editor and realtime
# (the realtime area adds the processor fuzzing and the module lifetime test under AddressSanitizer,
# and the snapshot stress test under ThreadSanitizer).
for preset in asan tsan; do
    configure_preset "$preset" -DQUOREL_BUILD_TESTS=ON
    cmake --build "$(preset_dir "$preset")" --target quorel_tests -j "$jobs"
    run_ctest "$preset"
done

exit $failed
