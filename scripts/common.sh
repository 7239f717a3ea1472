# Shared by run.sh, test.sh and .ci/run: installing what is missing and building.
# shellcheck shell=bash

ORVALIS_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Debian packages the build, the tests and the demo need.
ORVALIS_PACKAGES=(
    cmake ninja-build g++ clang libclang-rt-14-dev ccache pkg-config
    libgtest-dev libgmock-dev libbenchmark-dev
    snmpd snmp libsnmp-dev duktape-dev
    locales iproute2 procps
)

as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    else
        sudo "$@"
    fi
}

orvalis_install_deps() {
    local missing=()
    local pkg
    for pkg in "${ORVALIS_PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "Installing: ${missing[*]}"
        # The snmpd package would start a system agent on 127.0.0.1:161; ours start their own.
        as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq
        as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
    fi
    # node-opcua, the OPC UA client of the server tests, comes from npm.
    if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
        as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends nodejs npm >/dev/null
    fi
    if [ ! -d "$ORVALIS_ROOT/opc/tests/node/node_modules" ] ||
        [ "$ORVALIS_ROOT/opc/tests/node/package-lock.json" -nt "$ORVALIS_ROOT/opc/tests/node/node_modules" ]; then
        npm ci --prefix "$ORVALIS_ROOT/opc/tests/node" --no-audit --no-fund --loglevel=error
    fi
    # The number-format tests need a decimal-comma locale.
    if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf8$'; then
        as_root localedef -i de_DE -f UTF-8 de_DE.UTF-8
    fi
}

# orvalis_build <build dir> [extra cmake args...]
orvalis_build() {
    local dir=$1
    shift
    local launcher=()
    command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
    cmake -S "$ORVALIS_ROOT" -B "$dir" -G Ninja "${launcher[@]}" "$@" >/dev/null
    # Paths inside the tree hash the same from any clone, so CI's fresh clone reuses the cache.
    CCACHE_BASEDIR="$ORVALIS_ROOT" CCACHE_NOHASHDIR=1 cmake --build "$dir" -j "$(nproc)"
}
