# shellcheck shell=bash disable=SC2034,SC2154
# What the system bed's driver and its cases share: running things in the machine, waiting, and
# the checks the cases make. Sourced by system-bed, which sets work, here and source_dir.

bed_env='' nspawn_pid='' leader='' run_root='' machine='' case_name='' case_failed=0
api=https://127.0.0.1:8443
failures=0
fail() { echo "FAIL [$case_name]: $*"; failures=$((failures + 1)); case_failed=1; }
note() { echo "  [$case_name] $*"; }

value() { sed -n "s/^$1=//p" "$bed_env"; }

# Runs a command in the machine as root, with a plain environment.
in_ct() {
  nsenter -t "$leader" -a env -i PATH=/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"
}
# Runs a command in the machine as user UID called NAME with the groups the machine gives them.
as_user() {
  local uid=$1 name=$2
  shift 2
  in_ct setpriv --reuid="$uid" --regid="$uid" --init-groups \
    env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="/home/$name" USER="$name" LANG=C.UTF-8 "$@"
}
# The member (uid 1000), and a second member of `vorka` on the same machine, a stranger to them.
as_member() { as_user 1000 member "$@"; }
as_neighbour() { as_user 1002 neighbour "$@"; }

# Polls a check until it holds or the time runs out; the check reads state, the loop only paces it.
wait_until() {
  local seconds=$1
  shift
  local end=$((SECONDS + seconds))
  until "$@"; do
    [ $SECONDS -lt $end ] || return 1
    sleep 0.2
  done
}

gone() { ! kill -0 "$1" 2>/dev/null; }

# ---- the running machine ----

# The PID (on this machine) of the container's init: the process below nspawn whose own PID
# namespace numbers it 1.
find_leader() {
  local pid
  for pid in $(pgrep -P "$nspawn_pid") $(for c in $(pgrep -P "$nspawn_pid"); do pgrep -P "$c"; done); do
    if awk '/^NSpid:/ { exit !($NF == 1 && NF > 2) }' "/proc/$pid/status" 2>/dev/null; then
      leader=$pid
      return 0
    fi
  done
  return 1
}

# The machine that `up` started, if it still runs: sets nspawn_pid and leader.
machine_runs() {
  nspawn_pid=$(cat "$work/nspawn.pid" 2>/dev/null) || return 1
  # Only ours: the PID must still be systemd-nspawn.
  [ "$(cat "/proc/$nspawn_pid/comm" 2>/dev/null)" = systemd-nspawn ] || { nspawn_pid=''; return 1; }
  find_leader
}

system_state() {
  local state
  state=$(in_ct systemctl is-system-running 2>/dev/null)
  case $state in running | degraded) return 0 ;; *) return 1 ;; esac
}

# Boots WORK/run-root. The machine runs in a mount namespace of its own, so whatever it mounts
# goes with it when it ends, however it ends; its output goes to a file, never to the caller's.
boot() {
  local started=$SECONDS
  leader=
  SYSTEMD_NSPAWN_UNIFIED_HIERARCHY=1 unshare --mount --propagation private \
    systemd-nspawn -b -D "$run_root" --register=no --keep-unit \
    --machine="$machine" --network-namespace-path="/run/netns/$(value BED_CLIENT_NS)" \
    --capability=CAP_NET_ADMIN --bind=/dev/net/tun --resolv-conf=off --timezone=off \
    --link-journal=no --console=pipe </dev/null >>"$work/console.log" 2>&1 &
  nspawn_pid=$!
  echo "$nspawn_pid" >"$work/nspawn.pid"
  if ! wait_until 60 find_leader; then
    tail -20 "$work/console.log"
    echo "FAIL: the machine did not start"
    return 1
  fi
  if ! wait_until 180 system_state; then
    in_ct systemctl --failed --no-legend || true
    echo "FAIL: the machine did not finish booting ($(in_ct systemctl is-system-running 2>&1))"
    return 1
  fi
  local failed
  failed=$(in_ct systemctl --failed --no-legend --plain | awk '{ print $1 }' | paste -sd' ')
  echo "booted in $((SECONDS - started)) s${failed:+ (failed units: $failed)}"
}

# Stops the machine: an orderly power-off, then by force if it does not end.
halt() {
  [ -n "$nspawn_pid" ] || return 0
  if kill -0 "$nspawn_pid" 2>/dev/null; then
    kill -TERM "$nspawn_pid" 2>/dev/null
    wait_until 60 gone "$nspawn_pid" || kill -KILL "$nspawn_pid" 2>/dev/null
    wait_until 10 gone "$nspawn_pid"
  fi
  nspawn_pid='' leader=''
  rm -f "$work/nspawn.pid"
}

# ---- what the cases read ----

# The main table and charon's own (220), where an IKEv2 tunnel's routes go.
routes() { { in_ct ip -4 route show table main; in_ct ip -4 route show table 220 2>/dev/null; } | sort; }
resolver() { in_ct cat /etc/resolv.conf; }
tunnel_dns() { value BED_DNS_SERVER; }
has_tunnel_dns() { resolver | grep -q "^nameserver $(tunnel_dns)\$"; }
resolved_runs() { in_ct systemctl -q is-active systemd-resolved; }
# What a member waits for: vorka-vpnd's answer to a request on its socket, however long systemd
# takes to start it (its socket holds the request meanwhile), within 60 s.
vpnd_answers() {
  # shellcheck disable=SC2016 # the program's own text
  as_member python3 -c 'import json, socket
s = socket.socket(socket.AF_UNIX)
s.settimeout(60)
s.connect("/run/app.vorka.client/vpnd.sock")
s.sendall(b"{\"id\": 1, \"op\": \"version\"}\n")
exit(0 if json.loads(s.makefile().readline()).get("ok") else 1)' 2>/dev/null
}
no_tunnel() { ! in_ct ip link show tun0 >/dev/null 2>&1; }
tunnel_with_dns() { ! no_tunnel && { has_tunnel_dns || resolved_runs; }; }
routes_are() { [ "$(routes)" = "$1" ]; }
resolver_is() { [ "$(resolver)" = "$1" ]; }
resolver_inode() { in_ct stat -c %i /etc/resolv.conf; }
inode_is_not() { [ "$(resolver_inode)" != "$1" ]; }
nm_connected() { in_ct nmcli -t -f STATE general | grep -qx connected; }
no_ike_sa() { [ -z "$(in_ct swanctl --list-sas 2>/dev/null)" ]; }
rx_packets() { in_ct ip -s link show dev "$1" | awk '/RX:/ { getline; print $2; exit }'; }
charon_listens() { in_ct test -S /run/charon.vici; }
# The member's IKEv2 status as vpnd tells it (3: connected), once vpnd answers.
personal_status() {
  # shellcheck disable=SC2016 # the program's own text
  as_member python3 -c 'import json, socket
s = socket.socket(socket.AF_UNIX)
s.settimeout(5)
s.connect("/run/app.vorka.client/vpnd.sock")
s.sendall(b"{\"id\": 1, \"op\": \"personal.load\"}\n")
print((json.loads(s.makefile().readline()).get("configuration") or {}).get("status"))' 2>/dev/null
}
# shellcheck disable=SC2016 # expanded by eval
member_connected() { wait_until 15 eval '[ "$(personal_status)" = 3 ]'; }
# shellcheck disable=SC2016 # dpkg-query's own format
package_installed() { [ "$(in_ct dpkg-query -W -f '${db:Status-Status}' vorka 2>/dev/null)" = installed ]; }

# Lookups of NAME the bed's DNS servers saw, as "tunnel other": tunnel counts those that reached
# the tunnel's server from the tunnel (not from the machine's uplink address; the uplink's gateway
# reaches that server too), other all the rest.
dns_counts() {
  awk -v name="$1" -v dns="$(tunnel_dns)" -v uplink="$(value BED_CLIENT_ADDR)" '
    $2 == name { if ($1 == dns && $3 != uplink) tunnel++; else other++ }
    END { print tunnel + 0, other + 0 }' "$work/dns.log"
}

probe_name() {
  local name
  name="probe-$RANDOM-$case_name.bed.test"
  echo "${name,,}"
}

# A lookup as the member; passes when it reached the tunnel's server through the tunnel, and
# nothing else.
lookup_through_tunnel() {
  local name answer counts
  name=$(probe_name)
  answer=$(as_member timeout 10 getent ahostsv4 "$name" | awk 'NR == 1 { print $1 }')
  counts=$(dns_counts "$name")
  if [ "${counts%% *}" -lt 1 ] || [ "${counts##* }" != 0 ]; then
    fail "the member's lookup of $name did not go through the tunnel only: tunnel/other queries $counts (answer '$answer')"
    return 1
  fi
  [ "$answer" = 10.201.0.99 ] || { fail "the lookup through the tunnel answered '$answer'"; return 1; }
}

lookup_through_uplink() {
  local answer
  answer=$(as_member timeout 10 getent ahostsv4 "$(probe_name)" | awk 'NR == 1 { print $1 }')
  local uplink_server
  uplink_server=$(value BED_SERVER_ADDR)
  [ "$answer" = "${uplink_server%.*}.99" ] || fail "without a tunnel the lookup answered '$answer', not the uplink's"
}

# LOOPS loops of lookups as the member, one after another, of names of their own ending in
# .RUN.TAG.bed.test, each writing "NAME ok|failed" lines to WORK/TAG-N.out, until
# stop_lookup_loops TAG; their PIDs go to loop_pids.
loop_pids=()
start_lookup_loops() {
  local tag=$1 run=$2 loops=$3 l
  in_ct rm -f "/tmp/$tag-stop"
  loop_pids=()
  for l in $(seq 1 "$loops"); do
    # shellcheck disable=SC2016 # expanded by the member's shell
    as_member bash -c 'i=0
      while [ ! -e /tmp/'"$tag"'-stop ]; do
        i=$((i + 1)); name=loop'"$l"'-$i.'"$run.$tag"'.bed.test
        if timeout 10 getent ahostsv4 "$name" >/dev/null; then echo "$name ok"; else echo "$name failed"; fi
      done' >"$work/$tag-$l.out" 2>&1 &
    loop_pids+=($!)
  done
}
stop_lookup_loops() {
  in_ct touch "/tmp/$1-stop"
  wait "${loop_pids[@]}"
  in_ct rm -f "/tmp/$1-stop"
}
# What the loops of TAG and RUN made, as "MADE ANSWERED THROUGH AT_UPLINK_SERVER OUTSIDE": lookups,
# those answered, and the queries the bed's DNS servers saw through the tunnel, at the uplink's
# server, and at the tunnel's server from outside the tunnel (the uplink's address).
lookup_loop_counts() {
  local tag=$1 run=$2
  echo "$(cat "$work/$tag"-*.out | grep -c ' \(ok\|failed\)$')" "$(cat "$work/$tag"-*.out | grep -c ' ok$')" \
    "$(awk -v suffix=".$run.$tag.bed.test" -v uplink_dns="$(value BED_SERVER_ADDR)" -v dns="$(tunnel_dns)" -v uplink="$(value BED_CLIENT_ADDR)" '
    substr($2, length($2) - length(suffix) + 1) == suffix {
      if ($1 == dns && $3 != uplink) tunnel++; else if ($1 == uplink_dns) server++; else outside++
    }
    END { print tunnel + 0, server + 0, outside + 0 }' "$work/dns.log")"
}

indent() { while IFS= read -r line; do echo "    $line"; done; }
vpnd_log() { in_ct journalctl -u vorka-vpnd.service -b --no-pager -o cat | tail -n 25 | indent; }

# A ping as the member that the tunnel's device DEV carried: the uplink's gateway answers for the
# tunnel's addresses too, so only DEV's count of received packets tells the ways apart.
ping_through() {
  local dev=$1 target=$2 before
  before=$(rx_packets "$dev") || return 1
  as_member ping -c 1 -W 3 "$target" >/dev/null || return 1
  [ "$(rx_packets "$dev")" -gt "$before" ]
}

# The app's side as the member; IKEv2's password goes through the member's keyring, a throwaway
# one here (no desktop session in the machine).
member_app() {
  local kind=$1
  shift
  if [ "$kind" = ikev2 ]; then
    as_member vorka-with-keyring vorka-system-member "$@"
  else
    as_member vorka-system-member "$@"
  fi
}

# Connects the line as the member with the app's side (KIND openvpn or ikev2), which says
# "connected"; passes when the tunnel's device DEV carries a ping and the member's lookups.
connect_line() {
  local kind=$1 dev=$2 out
  out=$(member_app "$kind" connect "$kind" S1000001 --api "$api" 2>&1)
  local status=$?
  if [ $status != 0 ]; then
    fail "the member's $kind connect failed (exit $status):"
    indent <<<"$out"
    echo "    ---- vorka-vpnd's log ----"
    vpnd_log
    return 1
  fi
  ping_through "$dev" "$(tunnel_dns)" || { fail "no ping through the tunnel ($dev)"; return 1; }
  has_tunnel_dns || resolved_runs || fail "connected without the tunnel's DNS server in /etc/resolv.conf: $(resolver | tr '\n' '|')"
  lookup_through_tunnel
}
connect_openvpn() { connect_line openvpn tun0; }

# A ping the tunnel carried and a lookup the tunnel's server answered, quietly.
tunnel_answers() {
  ping_through tun0 "$(tunnel_dns)" || return 1
  [ "$(as_member timeout 3 getent ahostsv4 "$(probe_name)" | awk 'NR == 1 { print $1 }')" = 10.201.0.99 ]
}

# The restarts of openvpn vorka-vpnd's journal tells of this boot.
provider_restarts() {
  in_ct journalctl -u vorka-vpnd.service -b --no-pager -o cat | grep -c -e 'SIGUSR1\[hard' -e '---------------------- reconnecting '
}

disconnect() {
  local kind=${1:-openvpn} out
  out=$(member_app "$kind" disconnect --api "$api" 2>&1) || fail "the member's disconnect: $out"
  if [ "$kind" = ikev2 ]; then
    wait_until 15 no_ike_sa || fail "charon still holds an IKE SA after the disconnect: $(in_ct swanctl --list-sas | head -3)"
  else
    wait_until 15 no_tunnel || fail "tun0 is still there after the disconnect"
  fi
}

# Routes and resolver as they were before the connect.
expect_restored() {
  local routes_before=$1 resolver_before=$2
  wait_until 10 routes_are "$routes_before" ||
    fail "routes not restored: $(routes | tr '\n' '|') (were $(tr '\n' '|' <<<"$routes_before"))"
  # The resolver file comes back by its own writer, a moment after or before the routes.
  wait_until 10 resolver_is "$resolver_before" ||
    fail "resolver not restored: $(resolver | tr '\n' '|') (was $(tr '\n' '|' <<<"$resolver_before"))"
  lookup_through_uplink
}

# One connect of KIND (through device DEV) with its checks, and a disconnect that leaves things as
# before.
cycle() {
  local kind=$1 dev=$2 routes_before resolver_before
  routes_before=$(routes)
  resolver_before=$(resolver)
  if connect_line "$kind" "$dev"; then
    disconnect "$kind"
    expect_restored "$routes_before" "$resolver_before"
  else
    member_app "$kind" disconnect --api "$api" >/dev/null 2>&1
  fi
}
openvpn_cycle() { cycle openvpn tun0; }

nm_rewrites_resolver() {
  local before
  before=$(resolver_inode)
  in_ct nmcli general reload dns-rc || { fail "nmcli general reload dns-rc"; return 1; }
  # NetworkManager writes a new file and renames it into place.
  wait_until 10 inode_is_not "$before" || note "NetworkManager left /etc/resolv.conf's inode as it was"
}

# NetworkManager's way of writing the resolver; restarts it and vpnd so both start on that layout.
set_layout() {
  local rc_manager=$1
  in_ct sh -c "printf '[main]\nrc-manager=%s\n' $rc_manager >/etc/NetworkManager/conf.d/90-bed-rc.conf"
  in_ct systemctl restart NetworkManager
  wait_until 30 nm_connected || fail "NetworkManager did not reconnect the uplink"
  in_ct systemctl restart vorka-vpnd.service || fail "systemctl restart vorka-vpnd"
  vpnd_answers || fail "vorka-vpnd does not answer after its restart"
}

# The machine's charon as Debian's strongswan unit runs it, with the package's DNS handler.
start_charon() {
  # This kernel has no ESP: charon carries it itself on a TUN device (ipsec0), which Debian
  # installs but does not load.
  in_ct sh -c 'printf "kernel-libipsec {\n  load = yes\n}\n" >/etc/strongswan.d/charon/kernel-libipsec.conf'
  # charon started before the package put its DNS handler in place; as the README says, once.
  in_ct systemctl restart strongswan.service || { fail "strongswan.service does not restart"; return 1; }
  wait_until 15 charon_listens || { fail "charon does not listen on /run/charon.vici"; return 1; }
}

# systemd-resolved running with its stub as the resolver file, and charon: where the IKEv2 cases
# on resolved start.
ikev2_on_resolved() {
  need_package || return
  in_ct systemctl enable --now systemd-resolved.service >/dev/null 2>&1 || { fail "systemd-resolved does not start"; return 1; }
  in_ct ln -sfn /run/systemd/resolve/stub-resolv.conf /etc/resolv.conf
  set_layout symlink
  start_charon
}

# Installs the package as the fresh install does, for a case run on its own.
need_package() {
  package_installed && return 0
  in_ct dpkg -i /root/vorka.deb >"$work/dpkg-install.log" 2>&1 || { fail "dpkg -i: $(tail -3 "$work/dpkg-install.log")"; return 1; }
  in_ct usermod -aG vorka member
}

# A hostile second member: for SECONDS on CONNECTIONS connections the neighbour sends vpnd lines it
# must read whole, as fast as vpnd takes them, and reads the answers: numbers no double holds (in a
# field and as the id), integers of 309 digits, and 87,000 empty objects in one line (256 KiB, under
# the size limit). Prints "flooding" once vpnd has answered it, then one line of counts:
# "SENT ANSWERED CLOSED" (lines, answers, connections vpnd closed). Runs in the background; its
# PID goes to flood_pid, its output to WORK/TAG-flood.out.
flood_pid=''
start_neighbour_flood() {
  local tag=$1 seconds=$2 connections=$3
  as_neighbour python3 - "$seconds" "$connections" >"$work/$tag-flood.out" 2>&1 <<'EOF_FLOOD' &
import select, socket, sys, time

seconds, connections = float(sys.argv[1]), int(sys.argv[2])
wide = b'{"id":"wide","op":"version","x":[' + b",".join([b"{}"] * 87000) + b"]}"
block = b"\n".join([b'{"id":1,"op":"version","x":1e400}', b'{"id":2,"op":"version","x":-1e400}',
                    b'{"id":1e400,"op":"version"}', b'{"id":3,"op":"version","x":' + b"9" * 309 + b"}",
                    b'{"id":4,"op":"personal.save","configuration":{"enabled":' + b"1" * 309 + b"}}",
                    wide]) + b"\n"
socks = []
for _ in range(connections):
    s = socket.socket(socket.AF_UNIX)
    s.connect("/run/app.vorka.client/vpnd.sock")
    s.setblocking(False)
    socks.append(s)
pending = {s: memoryview(block) for s in socks}
sent = answered = closed = 0
end = time.monotonic() + seconds
while socks and time.monotonic() < end:
    readable, writable, _ = select.select(socks, socks, [], 0.2)
    for s in readable:
        try:
            data = s.recv(1 << 16)
        except BlockingIOError:
            continue
        if not data:
            closed += 1
            socks.remove(s)
            continue
        if not answered:
            print("flooding", flush=True)
        answered += data.count(b"\n")
    for s in writable:
        if s not in socks:
            continue
        try:
            n = s.send(pending[s])
        except BlockingIOError:
            continue
        except OSError:
            closed += 1
            socks.remove(s)
            continue
        sent += pending[s][:n].tobytes().count(b"\n")
        pending[s] = pending[s][n:] if n < len(pending[s]) else memoryview(block)
print(sent, answered, closed, flush=True)
EOF_FLOOD
  flood_pid=$!
}
flood_started() { grep -qx flooding "$work/$1-flood.out"; }
# Waits for the neighbour's flood of TAG to end and checks that vpnd served it to the end: it
# answered the neighbour and closed none of its connections. Leaves "SENT ANSWERED CLOSED" in
# flood_counts.
flood_counts=''
end_neighbour_flood() {
  local tag=$1 sent answered closed
  wait "$flood_pid"
  flood_counts=$(tail -1 "$work/$tag-flood.out")
  read -r sent answered closed <<<"$flood_counts"
  if ! [[ ${closed:-} =~ ^[0-9]+$ ]]; then
    fail "the neighbour's flood ($tag) ended with: $(tail -3 "$work/$tag-flood.out" | tr '\n' '|')"
    return 1
  fi
  [ "$answered" -gt 0 ] || fail "vpnd answered none of the neighbour's $sent flooding lines ($tag)"
  [ "$closed" = 0 ] || fail "vpnd closed $closed of the neighbour's connections during the flood ($tag)"
}
# vpnd's DNS filter as the machine holds it. The machine has no nft of its own: its network namespace
# is read from here.
dns_filter() { ip netns exec "$(value BED_CLIENT_NS)" nft list table inet vorka_dns 2>/dev/null; }
# The filter, letting lookups out through DEV alone.
dns_filter_through() { dns_filter | grep -q "oifname \"$1\" "; }
# vpnd's packet guard as the machine holds it.
packet_guard() { ip netns exec "$(value BED_CLIENT_NS)" nft list table inet vorka_guard 2>/dev/null; }
# The member's OpenVPN status as vpnd tells it (3: connected; none without a profile).
openvpn_status() {
  # shellcheck disable=SC2016 # the program's own text
  as_member python3 -c 'import json, socket
s = socket.socket(socket.AF_UNIX)
s.settimeout(5)
s.connect("/run/app.vorka.client/vpnd.sock")
s.sendall(b"{\"id\": 1, \"op\": \"loadAll\"}\n")
print(" ".join(str(p.get("status")) for p in json.loads(s.makefile().readline()).get("profiles") or []))' 2>/dev/null
}

# An address only a tunnel's default route carries: the router counts the client's packets to it,
# the member's that leave by the uplink outside the tunnel (the tunnel's own arrive addressed to
# the server). Nothing answers there.
far_address() { echo 198.51.100.1; }
far_table() { ip netns exec "$(value BED_ROUTER_NS)" nft "$@"; }
far_count_start() {
  far_table delete table ip bed_far 2>/dev/null
  far_table add table ip bed_far
  far_table "add chain ip bed_far seen { type filter hook prerouting priority 0; }"
  far_table add rule ip bed_far seen iifname vkr0 ip daddr "$(far_address)" counter
}
far_count() { far_table list table ip bed_far | awk '/counter packets/ { for (i = 1; i < NF; i++) if ($i == "packets") print $(i + 1) }'; }
far_count_end() { far_table delete table ip bed_far 2>/dev/null; }
far_counted() { [ "$(far_count)" -gt 0 ]; }
# No packet guard of vpnd's is left after WHAT: the member's ping to the far address leaves by the
# uplink and reaches the router.
guard_gone() {
  local what=$1
  packet_guard >/dev/null && fail "$what: vpnd's packet guard stays: $(packet_guard | tr '\n\t' '| ' | cut -c 1-200)"
  far_count_start
  as_member ping -c 3 -i 0.3 -W 1 "$(far_address)" >/dev/null 2>&1
  wait_until 5 far_counted || fail "$what: the member's packets do not reach the uplink's far side"
  far_count_end
}

# The member's IKEv2 tunnel as vpnd and the machine have it: connected, the tunnel's DNS server in
# the resolver file, and vpnd's DNS filter in place for its device.
ikev2_complete() { [ "$(personal_status)" = 3 ] && has_tunnel_dns && dns_filter_through ipsec0; }

# ---- the package's paths ----

# The member's request, answered within SECONDS.
answered_within() {
  # shellcheck disable=SC2016 # the program's own text
  as_member python3 -c 'import json, socket, sys
s = socket.socket(socket.AF_UNIX)
s.settimeout(float(sys.argv[1]))
s.connect("/run/app.vorka.client/vpnd.sock")
s.sendall(b"{\"id\": 1, \"op\": \"version\"}\n")
exit(0 if json.loads(s.makefile().readline()).get("ok") else 1)' "$1" 2>/dev/null
}

# Whether systemd (the machine's PID 1) holds a socket listening on PATH: a socket unit can be
# active while holding none.
systemd_listens_on() {
  local inode
  # shellcheck disable=SC2016 # awk's own text
  for inode in $(in_ct awk -v path="$1" '$8 == path && $4 == "00010000" { print $7 }' /proc/net/unix); do
    in_ct find /proc/1/fd -maxdepth 1 -lname "socket:\\[$inode\\]" | grep -q . && return 0
  done
  return 1
}

# The end of every row.
sockets_serve() {
  local row=$1 unit path
  answered_within 10 || fail "$row: the member's request was not answered within 10 s"
  for unit in vorka-vpnd.socket:/run/app.vorka.client/vpnd.sock vorka-vpnd-root.socket:/run/app.vorka.client.root/vpnd.sock; do
    path=${unit#*:}
    unit=${unit%%:*}
    in_ct systemctl -q is-active "$unit" || fail "$row: $unit is $(in_ct systemctl is-active "$unit")"
    systemd_listens_on "$path" || fail "$row: systemd holds no socket listening on $path ($unit)"
  done
  [ "$case_failed" = 0 ] || {
    in_ct systemctl status --no-pager -n 8 vorka-vpnd.service vorka-vpnd.socket | indent
    return 1
  }
}

# The member's IKEv2 status events while the package goes by apt-get VERB (remove or purge) with
# the member connected: "disconnected" within 2 s of "disconnecting", and charon left holding nothing.
removal_heard() {
  local verb=$1
  # One line per status event: the monotonic time and the status (5 disconnecting, 1 disconnected).
  # shellcheck disable=SC2016 # the program's own text
  as_member python3 -c 'import json, socket, time
s = socket.socket(socket.AF_UNIX)
s.settimeout(60)
s.connect("/run/app.vorka.client/vpnd.sock")
s.sendall(b"{\"id\": 1, \"op\": \"subscribe\"}\n")
for line in s.makefile():
    message = json.loads(line)
    if message.get("id") == 1:
        print("subscribed", flush=True)
    elif message.get("event") == "status" and message.get("identifier") == "personal":
        print("%.3f %s" % (time.monotonic(), message.get("status")), flush=True)' >"$work/removal-events.out" 2>&1 &
  local watcher=$!
  wait_until 15 grep -qx subscribed "$work/removal-events.out" || fail "$verb: the member's subscription was not answered"
  in_ct apt-get "$verb" -y vorka >"$work/removal-apt.log" 2>&1 || fail "apt-get $verb vorka: $(tail -3 "$work/removal-apt.log")"
  wait_until 10 gone "$watcher" || kill "$watcher" 2>/dev/null
  local went ended
  went=$(awk '$2 == 5 { print $1; exit }' "$work/removal-events.out")
  ended=$(awk '$2 == 1 { print $1; exit }' "$work/removal-events.out")
  if [ -z "$went" ] || [ -z "$ended" ]; then
    fail "$verb: the member did not hear disconnecting and disconnected: $(tr '\n' '|' <"$work/removal-events.out")"
  else
    note "$verb: disconnected $(awk -v a="$went" -v b="$ended" 'BEGIN { printf "%.2f", b - a }') s after disconnecting"
    awk -v a="$went" -v b="$ended" 'BEGIN { exit !(b - a <= 2) }' ||
      fail "$verb: disconnected $(awk -v a="$went" -v b="$ended" 'BEGIN { print b - a }') s after disconnecting"
  fi
  wait_until 15 no_ike_sa || fail "$verb: charon still holds the member's IKE SA"
}

# Installs DEB in the machine for ROW.
install_deb() {
  local row=$1 deb=$2
  in_ct dpkg -i "$deb" >"$work/paths-dpkg.log" 2>&1 || { fail "$row: dpkg -i $deb: $(tail -3 "$work/paths-dpkg.log")"; return 1; }
}
