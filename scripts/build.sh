#!/usr/bin/env bash
# Builds "Quorel LTC Reader.vst3" (Release) and installs it in ~/.vst3, setting up what is missing.
set -euo pipefail
source "$(dirname "$0")/common.sh"

eval "$("$repo_root/scripts/setup.sh")"
export QUOREL_JUCE_DIR

configure_preset release
cmake --build "$(preset_dir release)" --target QuorelLTCReader_VST3 -j "$jobs"

bundle="$(preset_dir release)/QuorelLTCReader_artefacts/Release/VST3/Quorel LTC Reader.vst3"
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/Quorel LTC Reader.vst3"
cp -R "$bundle" "$HOME/.vst3/"
echo "Installed $HOME/.vst3/Quorel LTC Reader.vst3"
