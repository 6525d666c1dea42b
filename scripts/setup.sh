#!/usr/bin/env bash
# Prepares a Debian 12 machine for building (and, with --tests, testing) the plug-in:
# installs the missing Debian packages, then fetches JUCE 8 (and, for the tests, Steinberg's
# VST3 SDK for its validator) as Debian source packages into a cache outside the clone.
# The machine's own apt configuration is left untouched: the source packages come through a
# private sources list, lists directory and cache.
#
# Prints nothing on stdout but the variables that the other scripts evaluate:
#   QUOREL_JUCE_DIR=...  QUOREL_VST3SDK_DIR=...
set -euo pipefail

with_tests=0
[[ "${1:-}" == "--tests" ]] && with_tests=1

cache_root="${XDG_CACHE_HOME:-$HOME/.cache}/quorel-ltc-reader"
mkdir -p "$cache_root"

log() { echo "setup: $*" >&2; }

build_packages=(g++ make cmake pkg-config ninja-build dpkg-dev ccache libltc-dev
    libx11-dev libxext-dev libxrandr-dev libxinerama-dev libxcursor-dev
    libfreetype-dev libfontconfig-dev zlib1g-dev libpng-dev libjpeg62-turbo-dev)
test_packages=(clang libclang-rt-14-dev libgtest-dev libbenchmark-dev valgrind
    xvfb x11-utils imagemagick tesseract-ocr tesseract-ocr-eng fonts-dejavu-core)

install_missing() {
    local missing=()
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [[ ${#missing[@]} -eq 0 ]] && return 0
    log "installing ${missing[*]}"
    local sudo=""
    [[ $(id -u) -ne 0 ]] && sudo="sudo"
    $sudo apt-get update -qq >&2
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
}

# The Debian archive that this machine already uses, so that no host is written down here.
debian_archive_uri() {
    local uri=""
    if compgen -G "/etc/apt/sources.list.d/*.sources" >/dev/null; then
        uri=$(awk '
            /^URIs:/   { u = $2 }
            /^Suites:/ { for (i = 2; i <= NF; i++) if ($i !~ /security/) s = 1 }
            /^$/       { if (u != "" && s && u !~ /security/) { print u; exit } u = ""; s = 0 }
            END        { if (u != "" && s && u !~ /security/) print u }' /etc/apt/sources.list.d/*.sources | head -n 1)
    fi
    if [[ -z "$uri" && -f /etc/apt/sources.list ]]; then
        uri=$(awk '$1 == "deb" && $0 !~ /security/ { for (i = 2; i <= NF; i++) if ($i !~ /^\[/) { print $i; exit } }' \
            /etc/apt/sources.list | head -n 1)
    fi
    [[ -n "$uri" ]] || { log "no Debian archive found in the machine's apt sources"; exit 1; }
    echo "$uri"
}

apt_dir="$cache_root/apt"
private_apt() {
    apt-get -q \
        -o Dir::Etc::SourceList="$apt_dir/sources.list" \
        -o Dir::Etc::SourceParts="$apt_dir/sources.list.d" \
        -o Dir::State::Lists="$apt_dir/lists" \
        -o Dir::Cache="$apt_dir/cache" \
        -o Dir::State::Status="$apt_dir/status" \
        -o APT::Sandbox::User=root \
        "$@"
}

private_apt_update() {
    [[ -f "$apt_dir/.updated" && "${1:-}" != --again ]] && return 0
    mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/sources.list.d"
    touch "$apt_dir/status"
    echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $(debian_archive_uri) trixie main" \
        > "$apt_dir/sources.list"
    log "reading trixie's source index"
    private_apt update >&2
    touch "$apt_dir/.updated"
}

# JUCE 8.0.6, unpacked by dpkg-source so that Debian's patches (system zlib, libpng, libjpeg) apply.
juce_version="8.0.6+ds-2"
juce_dir="$cache_root/juce-8.0.6"
fetch_juce() {
    [[ -f "$juce_dir/CMakeLists.txt" ]] && return 0
    private_apt_update
    local work="$cache_root/download-juce"
    rm -rf "$work" && mkdir -p "$work"
    log "fetching JUCE $juce_version"
    if ! (cd "$work" && private_apt source --download-only "juce=$juce_version" >&2); then
        # The index read on an earlier day may name files the archive no longer has.
        private_apt_update --again
        (cd "$work" && private_apt source --download-only "juce=$juce_version" >&2)
    fi
    local dsc
    dsc=$(ls "$work"/juce_*.dsc)
    rm -rf "$juce_dir.partial"
    # apt has checked the files against the archive's signed index; dpkg-source checks them against
    # the .dsc (it cannot check the uploader's signature without Debian's keyring, and says so).
    dpkg-source -x "$dsc" "$juce_dir.partial" >&2
    mv "$juce_dir.partial" "$juce_dir"
    rm -rf "$work" "$cache_root"/juce_*.orig.tar.*
}

# Steinberg's VST3 SDK 3.7.10 from trixie's vst3sdk source package: only its validator is built.
# The Debian packaging tarball of this version is gone from the archive, so apt fails after the
# upstream tarballs have arrived; what counts is that those tarballs are all there.
vst3sdk_version="3.7.10.14+~4.13.3-4"
vst3sdk_dir="$cache_root/vst3sdk-3.7.10"
fetch_vst3sdk() {
    [[ -f "$vst3sdk_dir/CMakeLists.txt" && -d "$vst3sdk_dir/public.sdk" ]] && return 0
    private_apt_update
    local work="$cache_root/download-vst3sdk"
    rm -rf "$work" && mkdir -p "$work"
    log "fetching the VST3 SDK $vst3sdk_version"
    (cd "$work" && private_apt source --download-only "vst3sdk=$vst3sdk_version" >&2) || true
    local upstream="${vst3sdk_version%-*}"
    local main="$work/vst3sdk_${upstream}.orig.tar.gz"
    [[ -f "$main" ]] || { log "missing $(basename "$main") after the download"; exit 1; }
    rm -rf "$vst3sdk_dir.partial" && mkdir -p "$vst3sdk_dir.partial"
    tar -xzf "$main" -C "$vst3sdk_dir.partial" --strip-components=1
    for component in base cmake pluginterfaces public-sdk; do
        local tarball="$work/vst3sdk_${upstream}.orig-${component}.tar.gz"
        [[ -f "$tarball" ]] || { log "missing $(basename "$tarball") after the download"; exit 1; }
        local folder="$component"
        [[ "$component" == public-sdk ]] && folder="public.sdk"
        rm -rf "${vst3sdk_dir:?}.partial/$folder" && mkdir -p "$vst3sdk_dir.partial/$folder"
        tar -xzf "$tarball" -C "$vst3sdk_dir.partial/$folder" --strip-components=1
    done
    mv "$vst3sdk_dir.partial" "$vst3sdk_dir"
    rm -rf "$work"
}

install_missing "${build_packages[@]}"
[[ $with_tests -eq 1 ]] && install_missing "${test_packages[@]}"
fetch_juce
echo "QUOREL_JUCE_DIR=$juce_dir"
if [[ $with_tests -eq 1 ]]; then
    fetch_vst3sdk
    echo "QUOREL_VST3SDK_DIR=$vst3sdk_dir"
fi
