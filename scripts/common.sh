# Shared by run.sh, test.sh and .ci/run: installing what is missing and building.
# shellcheck shell=bash

ORVALIS_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# The OPC UA interop tests run node-opcua-client 2.182.2 (opc/tests/node/package.json): the last
# release that loads with require() and runs on Debian 12's Node.js 18.
ORVALIS_NODE_MIN_MAJOR=18

# Debian packages, one list per use, so that each command installs only what it runs.

# Compiling the libraries and programs (Qt 6 Widgets for the OPC server's window; mold links faster).
orvalis_build_packages() {
    echo cmake ninja-build g++ ccache mold duktape-dev qt6-base-dev libgl-dev libcrypt-dev
}

# ./run.sh's demo: the net-snmp agent, snmpget to wait for it, ss to find a free address, kill.
orvalis_demo_packages() {
    echo snmpd snmp iproute2 procps
}

# The tests and benchmarks: GoogleTest, Google Benchmark, net-snmp's library (the codec benchmark
# compares against it), the agent and snmptrap the tests drive, the snmpsim simulator that replays
# the engine tests' recorded devices, the locale sources for the number-format tests, systemd's unit
# checker, poppler's pdfinfo and pdftotext that read back the printed listings. Node.js comes
# separately (orvalis_install_node).
orvalis_test_packages() {
    echo libgtest-dev libgmock-dev libbenchmark-dev libsnmp-dev snmpd snmp snmpsim locales procps systemd \
        poppler-utils
}

# ./test.sh fuzz: clang and its libFuzzer runtime.
orvalis_fuzz_packages() {
    echo clang libclang-rt-14-dev
}

as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    else
        sudo "$@"
    fi
}

# orvalis_install_packages <package...>: installs those not installed yet, showing apt's progress.
orvalis_install_packages() {
    local missing=()
    local pkg
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
    done
    [ ${#missing[@]} -gt 0 ] || return 0
    echo "== Installing Debian packages: ${missing[*]}"
    echo "   (with their dependencies; this takes a few minutes the first time)"
    # -q keeps apt's per-package lines (Get:, Unpacking, Setting up) and drops the redrawn bars.
    as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
        -o Dpkg::Progress-Fancy=0 "${missing[@]}"
    echo "== Debian packages installed"
    local installed=" ${missing[*]} "
    if [[ "$installed" == *" snmpd "* ]]; then
        orvalis_disable_system_agent
    fi
}

# Debian's snmpd package enables and starts a system agent on 127.0.0.1:161 for good. When it was
# installed by these scripts (for the demo and the tests, which start agents of their own), that
# service is disabled and stopped again; an snmpd the user had installed before is left alone.
orvalis_disable_system_agent() {
    if [ -d /run/systemd/system ]; then
        as_root systemctl disable --now snmpd.service >/dev/null 2>&1 || true
    else
        # No running systemd (a container, a chroot): the unit's links and the SysV links.
        if command -v systemctl >/dev/null; then
            as_root systemctl disable snmpd.service >/dev/null 2>&1 || true
        fi
        as_root update-rc.d snmpd disable >/dev/null 2>&1 || true
        as_root invoke-rc.d snmpd stop >/dev/null 2>&1 || true
    fi
    echo "== The system service snmpd.service that came with the snmpd package is disabled and stopped:"
    echo "   the demo and the tests start agents of their own ('systemctl enable --now snmpd' brings it back)"
}

# Node.js and npm for the OPC UA client scripts, from Debian unless a node is already on PATH;
# then the node found first on PATH must be one the pinned node-opcua runs on.
orvalis_install_node() {
    if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
        orvalis_install_packages nodejs npm
        hash -r
    fi
    orvalis_check_node
}

orvalis_check_node() {
    local node version major
    node=$(command -v node) || { echo "No node on PATH; the OPC UA tests need Node.js." >&2; return 1; }
    version=$(node --version 2>/dev/null) || version="(node --version failed)"
    major=${version#v}
    major=${major%%.*}
    if ! [[ "$major" =~ ^[0-9]+$ ]] || [ "$major" -lt "$ORVALIS_NODE_MIN_MAJOR" ]; then
        {
            echo "The first node on PATH is $node, Node.js $version."
            echo "The OPC UA tests need Node.js $ORVALIS_NODE_MIN_MAJOR or newer (Debian 12's nodejs package is 18)."
            echo "Put a newer node first on PATH, or remove this one so that the Debian package is installed."
        } >&2
        return 1
    fi
    echo "== Node.js $version ($node)"
}

# The folders of Node.js scripts that tests and benchmarks run, each with its package-lock.json.
orvalis_npm_folders() {
    find "$ORVALIS_ROOT" \( -path "$ORVALIS_ROOT/build*" -o -name .git -o -name node_modules \) -prune -o \
        -name package-lock.json -printf '%h\n' | sort
}

# orvalis_npm_ci <folder>: installs the folder's pinned npm packages when node_modules is missing or
# older than the lock file, printing what it is for, each fetch and npm's summary.
orvalis_npm_ci() {
    local dir=$1 what
    if [ -d "$dir/node_modules" ] && [ ! "$dir/package-lock.json" -nt "$dir/node_modules" ]; then
        return 0
    fi
    what=$(node -p 'const p = require(process.argv[1]);
        Object.entries(p.dependencies || {}).map(([n, v]) => n + " " + v).join(", ") + ": " + p.description' \
        "$dir/package.json")
    echo "== Fetching npm packages into ${dir#"$ORVALIS_ROOT"/}/node_modules from registry.npmjs.org"
    echo "   ($what)"
    npm ci --prefix "$dir" --no-audit --no-fund --loglevel=http
    touch "$dir/node_modules"
}

# Everything the tests and benchmarks need: Debian packages, Node.js with the npm packages of every
# script folder (node-opcua-client for the OPC UA interop tests, net-snmp for the polling-cycle
# benchmark's Node.js peer), the de_DE locale.
orvalis_install_test_deps() {
    # shellcheck disable=SC2046
    orvalis_install_packages $(orvalis_build_packages) $(orvalis_test_packages)
    orvalis_install_node
    local folders dir
    mapfile -t folders < <(orvalis_npm_folders)
    for dir in "${folders[@]}"; do
        orvalis_npm_ci "$dir"
    done
    # The number-format tests need a decimal-comma locale.
    if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf8$'; then
        echo "== Generating the de_DE.UTF-8 locale"
        as_root localedef -i de_DE -f UTF-8 de_DE.UTF-8
    fi
}

# orvalis_configure <build dir> [cmake args...]
orvalis_configure() {
    local dir=$1
    shift
    local launcher=()
    command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
    echo "== Configuring $dir"
    cmake -S "$ORVALIS_ROOT" -B "$dir" -G Ninja "${launcher[@]}" "$@" >/dev/null
}

# orvalis_compile <build dir> [targets...]: all targets unless some are named.
orvalis_compile() {
    local dir=$1
    shift
    local targets=()
    [ $# -eq 0 ] || targets=(--target "$@")
    # Paths inside the tree hash the same from any clone, so CI's fresh clone reuses the cache. The
    # test binaries' precompiled header is cached too: ccache needs to be told that its compiles
    # neither depend on __DATE__ or __TIME__ nor on the header's time stamps (it is made anew in
    # every fresh build folder; its content is what ccache hashes).
    CCACHE_BASEDIR="$ORVALIS_ROOT" CCACHE_NOHASHDIR=1 \
        CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime \
        cmake --build "$dir" -j "$(nproc)" "${targets[@]}"
}

# orvalis_build <build dir> [extra cmake args...]: configure, then build everything.
orvalis_build() {
    orvalis_configure "$@"
    orvalis_compile "$1"
}
