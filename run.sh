#!/usr/bin/env bash
# Installs what is missing, builds, and starts the main job on the shipped demo configuration:
# a local SNMP agent on loopback, polled by the OPC server (lumabridge) with the device files in
# demo/devices and served to OPC UA clients, whose live values a small OPC UA client of ours
# (opcwatch) prints until Ctrl-C. Leaves no process behind.
#
# Where there is a display the server shows its window (devices, counts, log; closing it ends the
# demo); without one, or with --service, it runs without a window and logs into the run folder.
set -euo pipefail
source "$(dirname "$0")/scripts/common.sh"
cd "$ORVALIS_ROOT"

server_mode=auto
for argument in "$@"; do
    case $argument in
        --window) server_mode=window ;;
        --service) server_mode=service ;;
        *) echo "Usage: ./run.sh [--window | --service]" >&2; exit 2 ;;
    esac
done
if [ "$server_mode" = auto ]; then
    if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then server_mode=window; else server_mode=service; fi
fi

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
orvalis_compile build lumabridge orvalis-regsvr opcwatch stockroll grainmill equatron

rundir=$(mktemp -d /tmp/orvalis-demo.XXXXXX)
agent_pid=""
server_pid=""
watch_pid=""

cleanup() {
    # Further Ctrl-Cs (or timeout's second SIGINT, sent to the whole process group) must not cut the
    # clean-up short and leave the run folder behind; every wait below is bounded instead.
    trap '' INT TERM
    trap - EXIT
    if [ -n "$watch_pid" ]; then
        kill -TERM "$watch_pid" 2>/dev/null || true
        wait "$watch_pid" 2>/dev/null || true
    fi
    if [ -n "$server_pid" ]; then
        as_root kill -TERM "$server_pid" 2>/dev/null || true
        # Until it has ended (a zombie waiting for us counts as ended), at most 10 s.
        for _ in $(seq 100); do
            case $(ps -o stat= -p "$server_pid" 2>/dev/null) in "" | Z*) break ;; esac
            sleep 0.1
        done
        as_root kill -9 "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
        if [ -s "$rundir/server.log" ]; then
            echo "The server's last log lines:"
            tail -n 8 "$rundir/server.log" | sed 's/^/  /'
        fi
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
echo "The agent answers."

# The server keeps its settings and component registration in registry hives of the run folder, and
# reads a copy of the demo device files, so nothing outside the run folder is touched.
mkdir -p "$rundir/devices" "$rundir/hive" "$rundir/run"
chmod 700 "$rundir/run"
cp demo/devices/*.spi "$rundir/devices/"
if [ "$address" != 127.0.0.1 ]; then
    # The device file holds the address in a fixed-width field; the candidates all have the same length.
    perl -pi -e "s/127\.0\.0\.1\0/$address\0/g" "$rundir"/devices/*.spi
fi
# OPC UA clients connect on port 4840, or the next free one.
port=""
for candidate in $(seq 4840 4849); do
    if ! ss -Hltn "sport = :$candidate" 2>/dev/null | grep -q .; then
        port=$candidate
        break
    fi
done
[ -n "$port" ] || { echo "No free TCP port from 4840 to 4849 for the OPC UA server." >&2; exit 1; }
# The engine's UDP ports (base + 0 to 103): the first range from the default 28241 on that nobody
# holds, so that a server already running here (the installed service) keeps its own.
udp_taken=$(ss -Hlun 2>/dev/null | awk '{n = split($4, a, ":"); print a[n]}' | sort -un)
base_port=""
for candidate in $(seq 28241 104 40000); do
    if ! awk -v lo="$candidate" -v hi=$((candidate + 103)) '$1 >= lo && $1 <= hi {found = 1} END {exit !found}' \
        <<<"$udp_taken"; then
        base_port=$candidate
        break
    fi
done
[ -n "$base_port" ] || { echo "No free range of 104 UDP ports from 28241 to 40000 for the engine." >&2; exit 1; }
# Traps arrive on UDP port 162 only; when another program holds it, the demo runs without its trap
# listener rather than fail, and says who holds the port.
disable_traps=FALSE
if ss -Hlun "sport = :162" 2>/dev/null | grep -q .; then
    disable_traps=TRUE
    holder=$(as_root ss -Hlunp "sport = :162" 2>/dev/null | grep -o 'users:(("[^"]*",pid=[0-9]*' | head -n 1 |
        sed 's/users:(("\([^"]*\)",pid=\([0-9]*\)/\1 (pid \2)/')
    echo "UDP port 162 is held by ${holder:-another program}: the demo runs without its trap listener."
fi
echo "The engine uses UDP ports $base_port to $((base_port + 103))."
printf '%s\n' '; Orvalis registry hive' '[SOFTWARE\Quillon\Orvalis\3.1]' \
    "\"Datapath\"=sz:\"$rundir/devices\"" "\"OpcUaPort\"=sz:\"$port\"" \
    "\"BaseUdpPort\"=sz:\"$base_port\"" "\"DisableTraps\"=sz:\"$disable_traps\"" >"$rundir/hive/machine.reg"
# The runtime folders too: as root, the server's service form puts its control socket in the system
# one (/run/orvalis by default), which would otherwise stay behind, empty, after the demo.
hives=(ORVALIS_MACHINE_HIVE="$rundir/hive" ORVALIS_CLASSES_HIVE="$rundir/hive" ORVALIS_USER_HIVE="$rundir/hive"
    ORVALIS_RUNTIME_DIR="$rundir/run" XDG_RUNTIME_DIR="$rundir/run" ORVALIS_SYSTEM_RUNTIME_DIR="$rundir/run")
root_prefix=()
[ "$(id -u)" -eq 0 ] || root_prefix=(sudo)
"${root_prefix[@]}" env "${hives[@]}" build/platform/orvalis-regsvr build/store/libstockroll.so \
    build/engine/component/libgrainmill.so build/equations/libequatron.so

server_args=(--service)
if [ "$server_mode" = window ]; then
    # The window stays open (no hiding in the tray after a second). The run folder's runtime folder
    # replaces the desktop's, so a Wayland display is named by its full path; under sudo the X
    # display needs the user's authority file.
    server_args=(--show)
    [ -z "${DISPLAY:-}" ] || hives+=(DISPLAY="$DISPLAY" XAUTHORITY="${XAUTHORITY:-$HOME/.Xauthority}")
    if [ -n "${WAYLAND_DISPLAY:-}" ]; then
        wayland=$WAYLAND_DISPLAY
        [ "${wayland#/}" != "$wayland" ] || wayland="${XDG_RUNTIME_DIR:-/run/user/$(id -u)}/$wayland"
        hives+=(WAYLAND_DISPLAY="$wayland")
    fi
    echo "Starting the OPC server on the demo configuration, with its window ..."
else
    echo "Starting the OPC server on the demo configuration ..."
fi
# Started directly (or through sudo, which passes signals on) so that $! is the program itself.
"${root_prefix[@]}" env "${hives[@]}" build/server/lumabridge "${server_args[@]}" >"$rundir/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 300); do
    grep -q '^OPC UA endpoint' "$rundir/server.log" 2>/dev/null && break
    kill -0 "$server_pid" 2>/dev/null || { echo "The OPC server stopped:" >&2; cat "$rundir/server.log" >&2; exit 1; }
    sleep 0.1
done
echo
echo "OPC server running. Connect an HMI or any OPC UA client (security None, anonymous) to:"
echo "    opc.tcp://$(hostname):$port    (on this machine: opc.tcp://127.0.0.1:$port)"
if [ "$server_mode" = window ]; then
    echo "Its window shows the devices, the connected clients and the log; closing it stops the demo."
    echo "Below, the items read back over OPC UA every 2 s; Ctrl-C stops everything."
else
    echo "Its log: $rundir/server.log. Below, the items read back over OPC UA every 2 s; Ctrl-C stops everything."
fi
echo
build/server/opcwatch --port "$port" &
watch_pid=$!
# Until the watcher ends (Ctrl-C) or the server does (its window closed).
wait -n "$watch_pid" "$server_pid" || true
if ! kill -0 "$watch_pid" 2>/dev/null; then
    wait "$watch_pid" 2>/dev/null || true
    watch_pid=""
fi
