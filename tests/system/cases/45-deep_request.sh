# shellcheck shell=bash disable=SC2154
# A second member of `vorka` sends vpnd a `save` and a `start` nested 60,000 deep (120 KB, under
# the size limit) while the member's OpenVPN tunnel carries pings: the neighbour gets an error on
# the same connection, which serves on; vpnd keeps its process, and the tunnel every ping.
case_deep_request() {
  in_ct id -nG neighbour | grep -qw vorka || in_ct usermod -aG vorka neighbour
  local routes_before resolver_before
  routes_before=$(routes)
  resolver_before=$(resolver)
  connect_openvpn || { member_app openvpn disconnect --api "$api" >/dev/null 2>&1; return; }
  local pid rx_before
  pid=$(in_ct systemctl show -p MainPID --value vorka-vpnd.service)
  rx_before=$(rx_packets tun0)
  # Pings through the tunnel from before the first request until after the last.
  local pings=40 ping_log=$work/deep_request-ping.log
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
  local received
  received=$(sed -nE 's/.* ([0-9]+) received.*/\1/p' "$ping_log")
  [ "$received" = "$pings" ] || fail "${received:-no} of $pings pings were answered meanwhile: $(tail -2 "$ping_log" | tr '\n' '|')"
  # The uplink's gateway answers for the tunnel's addresses too: only tun0's count tells the ways apart.
  local carried=$(($(rx_packets tun0) - rx_before))
  [ "$carried" -ge "$pings" ] || fail "tun0 received $carried packets while $pings pings went out"
  local now
  now=$(in_ct systemctl show -p MainPID --value vorka-vpnd.service)
  [ "$now" = "$pid" ] || { fail "vorka-vpnd's main process changed ($pid, now ${now:-none})"; vpnd_log; }
  ping_through tun0 "$(tunnel_dns)" || fail "no ping through the tunnel after the neighbour's requests"
  [ "$case_failed" = 1 ] ||
    note "the neighbour's deep save and start refused; vpnd kept PID $pid; $received of $pings pings answered meanwhile, tun0 received $carried packets"
  disconnect
  expect_restored "$routes_before" "$resolver_before"
}
