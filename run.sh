#!/usr/bin/env bash
# Installs what is missing, builds, and starts the main job on the shipped demo configuration:
# a local SNMP agent on loopback, polled by the engine component with the device files in
# demo/devices until Ctrl-C. Leaves no process behind.
set -euo pipefail
source "$(dirname "$0")/scripts/common.sh"
cd "$ORVALIS_ROOT"

# shellcheck disable=SC2046
orvalis_install_packages $(orvalis_build_packages) $(orvalis_demo_packages)
# build/ is shared with ./test.sh: a first configuration leaves the tests and benchmarks out (they
# need GoogleTest and Benchmark), an existing one is kept as it is, and only the demo's programs
# are built, so neither command undoes the other's settings or rebuilds what the other built.
if [ -f build/CMakeCache.txt ]; then
    orvalis_configure build
else
    orvalis_configure build -DORVALIS_BENCH=OFF -DORVALIS_TESTS=OFF
fi
orvalis_compile build pollwatch stockroll grainmill

rundir=$(mktemp -d /tmp/orvalis-demo.XXXXXX)
agent_pid=""
watch_pid=""

cleanup() {
    trap - INT TERM EXIT
    if [ -n "$watch_pid" ]; then
        kill -TERM "$watch_pid" 2>/dev/null || true
        wait "$watch_pid" 2>/dev/null || true
    fi
    if [ -n "$agent_pid" ]; then
        as_root kill "$agent_pid" 2>/dev/null || true
        for _ in $(seq 50); do as_root kill -0 "$agent_pid" 2>/dev/null || break; sleep 0.1; done
        as_root kill -9 "$agent_pid" 2>/dev/null || true
    fi
    as_root rm -rf "$rundir"
    echo "Demo stopped."
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Port 161 on 127.0.0.1 may already belong to a system agent; then use the next loopback address.
address=""
for candidate in 127.0.0.1 127.0.0.2 127.0.0.3; do
    if ! ss -Hlun "src $candidate:161" 2>/dev/null | grep -q . &&
        ! ss -Hlun "src 0.0.0.0:161" 2>/dev/null | grep -q .; then
        address=$candidate
        break
    fi
done
[ -n "$address" ] || { echo "No free loopback address for the demo agent (UDP port 161 is taken)." >&2; exit 1; }

{ cat demo/snmpd.conf; echo "agentaddress udp:$address:161"; } >"$rundir/snmpd.conf"
echo "Starting the demo SNMP agent on $address:161 ..."
as_root env SNMP_PERSISTENT_DIR="$rundir" MIBS= /usr/sbin/snmpd -f -Lf "$rundir/snmpd.log" -C \
    -c "$rundir/snmpd.conf" -p "$rundir/snmpd.pid" &
sudo_pid=$!
for _ in $(seq 100); do
    [ -s "$rundir/snmpd.pid" ] && break
    kill -0 "$sudo_pid" 2>/dev/null || { cat "$rundir/snmpd.log" >&2; exit 1; }
    sleep 0.1
done
agent_pid=$(as_root cat "$rundir/snmpd.pid")

query() { snmpget -v2c -c public -On -t 1 -r 2 "$address" "$@"; }
until query 1.3.6.1.2.1.1.5.0 >/dev/null 2>&1; do
    kill -0 "$sudo_pid" 2>/dev/null || { echo "The demo agent stopped:" >&2; cat "$rundir/snmpd.log" >&2; exit 1; }
    sleep 0.2
done
echo "The agent answers. Starting the polling engine on demo/devices; press Ctrl-C to stop."

# The engine keeps its settings and component registration in registry hives of the run folder, and
# reads a copy of the demo device files, so nothing outside the run folder is touched.
mkdir -p "$rundir/devices"
cp demo/devices/*.spi "$rundir/devices/"
# Started directly (or through sudo, which passes signals on) so that $! is the program itself.
root_prefix=()
[ "$(id -u)" -eq 0 ] || root_prefix=(sudo)
"${root_prefix[@]}" env ORVALIS_MACHINE_HIVE="$rundir/hive" ORVALIS_CLASSES_HIVE="$rundir/hive" \
    ORVALIS_USER_HIVE="$rundir/hive" ORVALIS_RUNTIME_DIR="$rundir/run" \
    build/engine/tools/pollwatch --store build/store/libstockroll.so \
    --engine build/engine/component/libgrainmill.so --data "$rundir/devices" --address "$address" &
watch_pid=$!
wait "$watch_pid" || true
watch_pid=""
