#!/usr/bin/env bash
# One entry for building, starting and testing Velmar on Debian 12.
#   scripts/velmar.sh run    install what is missing, build, start the program
#   scripts/velmar.sh test   install what is missing, build, run every test
#   scripts/velmar.sh asan   the same tests under AddressSanitizer + UBSan
#   scripts/velmar.sh bench  build and run the benchmarks
#   scripts/velmar.sh package  build the Debian package velmar_<version>_<arch>.deb in build/release
set -euo pipefail

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

# Real package names, never virtual ones (such as libqt6svg6-dev, which
# qt6-svg-dev provides): dpkg-query knows only the names of what is installed.
BUILD_PKGS=(cmake g++ make pkg-config qt6-base-dev fonts-liberation libprimesieve-dev libgmp-dev help2man gzip dpkg-dev
            qt6-charts-dev libqt6opengl6-dev qt6-svg-dev)
TEST_PKGS=(libgtest-dev libgmock-dev libbenchmark-dev poppler-utils cups cups-client cups-bsd cups-filters xvfb xauth
           desktop-file-utils slurm-wlm munge parallel)

# The packages of the arguments that are not installed, one a line.
missing_packages() {
    local p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || echo "$p"
    done
}

# Installs only the packages that are not yet there, so a second call is
# quick and needs no network.
need() {
    local missing
    mapfile -t missing < <(missing_packages "$@")
    if [ ${#missing[@]} -gt 0 ]; then
        echo "Installing: ${missing[*]}"
        $SUDO apt-get update -qq
        DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
    fi
}

jobs=$(nproc 2>/dev/null || echo 2)

# Runs every benchmark program in a folder; the build leaves other things
# there too (its _autogen folders), which are not run.
run_benchmarks() {
    local b
    for b in "$1"/velmar-bench-*; do
        if [ -f "$b" ] && [ -x "$b" ]; then "$b"; fi
    done
}

build() {  # preset, extra cmake args...
    local preset=$1; shift
    cmake --preset "$preset" "$@" >/dev/null
    cmake --build --preset "$preset" -j "$jobs"
}

main() {
    cd "$(dirname "${BASH_SOURCE[0]}")/.."
    case "${1:-run}" in
    run)
        need "${BUILD_PKGS[@]}"
        build release -DVELMAR_BUILD_TESTS=OFF -DVELMAR_BUILD_BENCHMARKS=OFF
        if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x build/release/ui/velmar ]; then
            exec build/release/ui/velmar
        fi
        if [ -x build/release/batch/velmar-batch ]; then
            echo "No display found: running velmar-batch summary on the initial fields (301, 999, 399)." >&2
            exec build/release/batch/velmar-batch summary --from 301 --to 999 --nmax 399
        fi
        exec build/release/engine/velmar-engine-demo 301 999 399
        ;;
    test)
        need "${BUILD_PKGS[@]}" "${TEST_PKGS[@]}"
        build release -DVELMAR_BUILD_TESTS=ON
        ctest --preset release -j "$jobs" --timeout 900
        ;;
    asan)
        need "${BUILD_PKGS[@]}" "${TEST_PKGS[@]}"
        build asan -DVELMAR_BUILD_TESTS=ON
        ctest --preset asan -j "$jobs" --timeout 1800
        ;;
    bench)
        need "${BUILD_PKGS[@]}" "${TEST_PKGS[@]}"
        build release -DVELMAR_BUILD_TESTS=ON -DVELMAR_BUILD_BENCHMARKS=ON
        run_benchmarks build/release/bench
        ;;
    package)
        need "${BUILD_PKGS[@]}"
        build release -DVELMAR_BUILD_TESTS=OFF -DVELMAR_BUILD_BENCHMARKS=OFF
        (cd build/release && cpack -G DEB)
        ls build/release/velmar_*.deb
        ;;
    *)
        echo "usage: $0 run|test|asan|bench|package" >&2
        exit 2
        ;;
    esac
}

# Sourced (by the script's own test) it only defines its lists and functions.
if [ "${BASH_SOURCE[0]}" = "$0" ]; then main "$@"; fi
