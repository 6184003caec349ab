# Shared by the scripts: Debian packages the project needs, and the build.
# shellcheck shell=bash

ORDALO_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
ORDALO_BUILD=${ORDALO_BUILD:-$ORDALO_ROOT/build}

# The build, the tests (xvfb-run, the CJK captions) and the benchmarks of a default build;
# scripts/fuzz and scripts/bench add what only they need.
ORDALO_PACKAGES=(
    build-essential cmake pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-webengine-dev
    libgl-dev libcurl4-openssl-dev libssl-dev libcpp-httplib-dev
    libbenchmark-dev
    xvfb xauth fonts-noto-cjk
)

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Installs only what is missing, so a warm machine starts at once.
ensure_packages() {
    local missing=()
    for p in "${ORDALO_PACKAGES[@]}" "$@"; do
        dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "Installing: ${missing[*]}"
        as_root apt-get update
        as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
    fi
}

configure_build() {
    cmake -S "$ORDALO_ROOT" -B "$ORDALO_BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORDALO_WERROR=ON "$@"
}

build_targets() {
    cmake --build "$ORDALO_BUILD" -j"$(nproc)" "$@"
}

# The sanitizer build: its own folder, and any report fails the test that made it.
# Leak reports are kept on, except for the narrow list of libraries' own process-lifetime
# allocations in scripts/lib/lsan.supp (see docs/reliability.md).
use_sanitizers() {
    ORDALO_BUILD=${ORDALO_SANITIZE_BUILD:-$ORDALO_ROOT/build-asan}
    export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_stack_use_after_return=0:check_initialization_order=1}
    export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
    export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$ORDALO_ROOT/scripts/lib/lsan.supp:print_suppressions=0}
}
