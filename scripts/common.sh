# Shared by the build, test and benchmark scripts: where things live and how a build folder is set up.
# Sourced, not run.

repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cache_root="${XDG_CACHE_HOME:-$HOME/.cache}/quorel-ltc-reader"
build_root="${QUOREL_BUILD_ROOT:-$cache_root/build}"

# Compiled objects are kept between runs and between clones; a fresh machine simply starts empty.
export CCACHE_DIR="${CCACHE_DIR:-$cache_root/ccache}"
export CCACHE_BASEDIR="$repo_root"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-8G}"
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros}"
export CMAKE_C_COMPILER_LAUNCHER=ccache
export CMAKE_CXX_COMPILER_LAUNCHER=ccache

jobs="${QUOREL_JOBS:-$(nproc)}"

# configure_preset NAME [extra cmake arguments]: configures build folder $build_root/NAME.
# A build folder made from another clone is started afresh (ccache keeps that cheap).
configure_preset() {
    local preset="$1"; shift
    local dir="$build_root/$preset"
    if [[ -f "$dir/CMakeCache.txt" ]] && ! grep -qx "CMAKE_HOME_DIRECTORY:INTERNAL=$repo_root" "$dir/CMakeCache.txt"; then
        echo "build: $dir was made from another clone; starting it afresh" >&2
        rm -rf "$dir"
    fi
    cmake -S "$repo_root" --preset "$preset" -B "$dir" "$@" >&2
}

preset_dir() { echo "$build_root/$1"; }
