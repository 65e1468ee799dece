# shellcheck shell=bash disable=SC2154
# IKEv2 on systemd-resolved while vorka-vpnd itself goes and comes back: ten restarts, a stop with
# vpnd away for some seconds, a kill, and the package installed again (its upgrade's restart).
# charon keeps the tunnel throughout, and with it its DNS and the DNS filter: the member's lookups
# run in loops all along, none may reach the uplink's DNS server or leave the uplink as DNS, and
# the member stays connected. The disconnect then gives the uplink its own DNS back exactly. The
# counts go to the log.
case_ikev2_vpnd_restarts() {
  ikev2_on_resolved || return
  local uplink before run
  uplink=$(in_ct ip -o route get "$(value BED_SERVER_ADDR)" | awk '{ for (i = 1; i < NF; i++) if ($i == "dev") { print $(i + 1); exit } }')
  before=$(in_ct resolvectl dns "$uplink"; in_ct resolvectl domain "$uplink"; in_ct resolvectl default-route "$uplink")
  connect_line ikev2 ipsec0 || { member_app ikev2 disconnect --api "$api" >/dev/null 2>&1; return; }

  # DNS packets out of the uplink in clear, counted in the machine's own network namespace (ESP
  # goes out as UDP to 4500 and is not counted).
  local ns
  ns=$(value BED_CLIENT_NS)
  ip netns exec "$ns" nft -f - <<NFT || { fail "cannot count DNS packets on $uplink"; return; }
table inet vorka_bed_count {
  chain out {
    type filter hook postrouting priority 100; policy accept;
    oifname "$uplink" meta l4proto { tcp, udp } th dport { 53, 853 } counter
  }
}
NFT
  run=r$RANDOM$RANDOM
  start_lookup_loops vpndloop "$run" 4

  local i
  for i in $(seq 1 10); do
    # Ten restarts in a row pass systemd's limit on starts (five in ten seconds): an administrator's
    # reset lets each one go.
    in_ct systemctl reset-failed vorka-vpnd.service
    in_ct systemctl restart vorka-vpnd.service || fail "systemctl restart vorka-vpnd (round $i)"
    member_connected || fail "the member is not connected after restart $i"
  done
  in_ct systemctl stop vorka-vpnd.service || fail "systemctl stop vorka-vpnd"
  # vpnd stays away for a while, as an administrator's stop would keep it.
  sleep 6
  in_ct systemctl reset-failed vorka-vpnd.service
  in_ct systemctl start vorka-vpnd.service || fail "systemctl start vorka-vpnd"
  member_connected || fail "the member is not connected after a stop and a start"
  in_ct systemctl reset-failed vorka-vpnd.service
  in_ct systemctl kill --kill-whom=main --signal=SIGKILL vorka-vpnd.service
  # systemd restarts it after a failure, and the member's next request would start it anyway.
  member_connected || fail "the member is not connected after vpnd was killed"
  in_ct systemctl reset-failed vorka-vpnd.service
  in_ct dpkg -i /root/vorka.deb >"$work/dpkg-reinstall.log" 2>&1 || fail "dpkg -i again: $(tail -3 "$work/dpkg-reinstall.log")"
  member_connected || fail "the member is not connected after the package was installed again"

  stop_lookup_loops vpndloop
  local packets
  packets=$(ip netns exec "$ns" nft -j list table inet vorka_bed_count |
    python3 -c 'import json, sys
print(sum(e["counter"]["packets"] for item in json.load(sys.stdin)["nftables"] if "rule" in item
          for e in item["rule"]["expr"] if "counter" in e))')
  ip netns exec "$ns" nft delete table inet vorka_bed_count

  local made answered through at_uplink_server outside
  read -r made answered through at_uplink_server outside <<<"$(lookup_loop_counts vpndloop "$run")"
  note "10 restarts, a stop of 6 s, a kill and a reinstall: $made lookups ($answered answered): $through queries through the tunnel," \
    "$at_uplink_server at the uplink's DNS server, $outside at the tunnel's server from outside the tunnel, $packets DNS packets out of $uplink"
  [ "$made" -gt 0 ] || fail "the lookup loops made no lookup"
  if [ "$at_uplink_server" != 0 ] || [ "$outside" != 0 ] || [ "$packets" != 0 ]; then
    fail "lookups left outside the tunnel while vpnd went and came back: $at_uplink_server at the uplink's DNS server, $outside at the tunnel's from the uplink, $packets DNS packets out of $uplink"
  fi
  ping_through ipsec0 "$(tunnel_dns)" || fail "no ping through the tunnel after vpnd went and came back"
  lookup_through_tunnel

  disconnect ikev2
  local after
  after=$(in_ct resolvectl dns "$uplink"; in_ct resolvectl domain "$uplink"; in_ct resolvectl default-route "$uplink")
  [ "$after" = "$before" ] ||
    fail "the uplink's DNS settings after the disconnect: $(tr '\n' '|' <<<"$after") (were $(tr '\n' '|' <<<"$before"))"
  dns_filter >/dev/null && fail "the DNS filter stays after the disconnect"
  lookup_through_uplink
}
