# shellcheck shell=bash disable=SC2154
# A second member of `vorka` (neighbour) is hostile. For 30 s on 4 connections it floods vpnd with
# lines it must read whole: numbers no double holds (1e400, and as the id), integers of 309 digits,
# and 87,000 empty objects on one line (256 KiB); and it sends a `save` and a `start` nested 60,000
# deep (120 KB), refused with their reason on the same connection, which serves on. The machine runs
# one tunnel at a time, so the member's tunnels meet a flood each: the OpenVPN tunnel carries pings
# under the first, every one coming back; the IKEv2 start comes 1 s into the second and is
# connected, with the tunnel's DNS and the DNS filter, within 15 s of it. vpnd keeps its process
# throughout and serves the neighbour to the end of each flood, its connections open.
case_deep_request() {
  in_ct id -nG neighbour | grep -qw vorka || in_ct usermod -aG vorka neighbour
  local routes_before resolver_before
  routes_before=$(routes)
  resolver_before=$(resolver)
  connect_openvpn || { member_app openvpn disconnect --api "$api" >/dev/null 2>&1; return; }
  local pid rx_before
  pid=$(in_ct systemctl show -p MainPID --value vorka-vpnd.service)
  rx_before=$(rx_packets tun0)

  start_neighbour_flood openvpn 30 4
  wait_until 60 flood_started openvpn || fail "vpnd answered none of the neighbour's flood: $(tr '\n' '|' <"$work/openvpn-flood.out")"
  # Pings through the tunnel while the flood lasts.
  local pings=100 ping_log=$work/deep_request-ping.log
  as_member ping -n -i 0.25 -W 2 -c "$pings" "$(tunnel_dns)" >"$ping_log" 2>&1 &
  local pinger=$!
  local out
  out=$(as_neighbour python3 - 60000 <<'EOF' 2>&1
import json, socket, sys

depth = int(sys.argv[1])
deep = "[" * depth + "]" * depth
connection = socket.socket(socket.AF_UNIX)
connection.connect("/run/app.vorka.client/vpnd.sock")
stream = connection.makefile("rwb")
asked = 0

def ask(name, line):
    global asked
    asked += 1
    stream.write(line.encode() + b"\n")
    stream.flush()
    reply = stream.readline()
    if not reply:
        print(name, "closed")
        sys.exit(1)
    answer = json.loads(reply)
    print(name, "ok" if answer["ok"] else "error: " + answer["error"]["message"])
    return answer

def request(op, fields):
    return json.dumps(dict(id=asked + 1, op=op, **fields))

profile = {"identifier": "", "localizedDescription": "neighbour's line", "enabled": True,
           "onDemandEnabled": False, "onDemandRules": [],
           "protocol": {"serverAddress": "192.0.2.2", "username": None,
                        "providerBundleIdentifier": "app.vorka.client.systemextension",
                        "providerConfiguration": {"x": "DEEP"}, "disconnectOnSleep": False,
                        "includeAllNetworks": True, "excludeLocalNetworks": True}}
saved = ask("save", request("save", {"profile": profile}))
identifier = saved["profile"]["identifier"]
ask("deep-save", request("save", {"profile": profile}).replace('"DEEP"', deep))
ask("deep-start", request("start", {"identifier": identifier, "options": {"a": "DEEP"}}).replace('"DEEP"', deep))
ask("version", request("version", {}))
ask("remove", request("remove", {"identifier": identifier}))
EOF
  )
  local name
  for name in deep-save deep-start; do
    grep -qx "$name error: malformed request: nested deeper than 64 levels" <<<"$out" ||
      fail "the neighbour's $name was not refused with its reason"
  done
  for name in save version remove; do
    grep -qx "$name ok" <<<"$out" || fail "the neighbour's $name was not served"
  done
  [ "$case_failed" = 0 ] || indent <<<"$out"
  wait "$pinger"
  end_neighbour_flood openvpn
  local openvpn_flood=$flood_counts
  local received
  received=$(sed -nE 's/.* ([0-9]+) received.*/\1/p' "$ping_log")
  [ "$received" = "$pings" ] || fail "${received:-no} of $pings pings were answered during the flood: $(tail -2 "$ping_log" | tr '\n' '|')"
  # The uplink's gateway answers for the tunnel's addresses too: only tun0's count tells the ways apart.
  local carried=$(($(rx_packets tun0) - rx_before))
  [ "$carried" -ge "$pings" ] || fail "tun0 received $carried packets while $pings pings went out"
  ping_through tun0 "$(tunnel_dns)" || fail "no ping through the tunnel after the neighbour's flood"
  disconnect
  expect_restored "$routes_before" "$resolver_before"

  # The member's IKEv2 start, 1 s into a second flood.
  start_charon || return
  start_neighbour_flood ikev2 30 4
  wait_until 60 flood_started ikev2 || fail "vpnd answered none of the neighbour's second flood"
  sleep 1
  local started=$SECONDS connect_log=$work/deep_request-ikev2.log
  member_app ikev2 connect ikev2 S1000001 --api "$api" >"$connect_log" 2>&1 &
  local connecting=$!
  local took=''
  if wait_until 15 ikev2_complete; then
    took=$((SECONDS - started))
  else
    fail "the member's IKEv2 tunnel was not connected with its DNS and the DNS filter within 15 s of its start (status $(personal_status), resolver $(resolver | tr '\n' '|'))"
  fi
  wait "$connecting" || { fail "the member's IKEv2 connect failed:"; indent <"$connect_log"; }
  end_neighbour_flood ikev2
  [ -z "$took" ] || ping_through ipsec0 "$(tunnel_dns)" || fail "no ping through the IKEv2 tunnel after the flood"

  local now
  now=$(in_ct systemctl show -p MainPID --value vorka-vpnd.service)
  [ "$now" = "$pid" ] || { fail "vorka-vpnd's main process changed ($pid, now ${now:-none})"; vpnd_log; }
  [ "$case_failed" = 1 ] ||
    note "vpnd kept PID $pid; under 30 s of the neighbour's flood on 4 connections (lines sent, answered, closed: $openvpn_flood)" \
      "$received of $pings pings came back through OpenVPN; under the second ($flood_counts) IKEv2 was connected with its DNS and filter $took s after its start"
  disconnect ikev2
  expect_restored "$routes_before" "$resolver_before"
}
