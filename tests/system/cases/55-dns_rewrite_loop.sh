# shellcheck shell=bash disable=SC2154
# While an OpenVPN tunnel is up, the member's lookups run in loops beside NetworkManager rewriting
# the resolver again and again: a reload of its DNS, the uplink's connection brought up again, and
# NetworkManager restarted, each 20 times. Until vorka-resolver puts the tunnel's file back, the
# file names the uplink's DNS server; no lookup may reach it, nor the tunnel's server from outside
# the tunnel. The counts go to the log.
case_dns_rewrite_loop() {
  local rounds=20 loops=4 provider run
  # NetworkManager's layout as a desktop has it (the cases before leave it so): it renames its file
  # over /etc/resolv.conf.
  # The names of this run's lookups end in .RUN.dnsloop.bed.test.
  run=r$RANDOM$RANDOM
  connect_openvpn || { member_app openvpn disconnect --api "$api" >/dev/null 2>&1; return; }
  provider=$(in_ct pgrep -x vorka-provider)

  # Each loop: one lookup after another of a name of its own, "NAME ok|failed" a line.
  start_lookup_loops dnsloop "$run" $loops

  local action i before rewrote=0
  for action in "nmcli general reload dns-full" "nmcli connection up uplink" "systemctl restart NetworkManager"; do
    for i in $(seq 1 $rounds); do
      before=$(resolver_inode)
      # shellcheck disable=SC2086 # the action's words
      in_ct $action >/dev/null 2>&1 || fail "$action (round $i) failed"
      # NetworkManager writes only when it finds something to change: a round may write nothing.
      if wait_until 3 inode_is_not "$before"; then
        rewrote=$((rewrote + 1))
      else
        note "$action (round $i) left /etc/resolv.conf's inode as it was"
      fi
      wait_until 30 nm_connected || fail "NetworkManager did not reconnect the uplink after $action (round $i)"
      wait_until 15 has_tunnel_dns || fail "the tunnel's resolver did not come back after $action (round $i)"
    done
  done

  stop_lookup_loops dnsloop
  [ "$(in_ct pgrep -x vorka-provider)" = "$provider" ] || fail "the tunnel's provider did not live through the rewrites"
  tunnel_with_dns || fail "the tunnel was gone after the rewrites"

  # Every query of the loops' names the bed's DNS servers saw: through the tunnel, or outside it
  # (at the uplink's server, or at the tunnel's from the uplink's address).
  local made answered through at_uplink_server outside
  read -r made answered through at_uplink_server outside <<<"$(lookup_loop_counts dnsloop "$run")"
  note "$((rounds * 3)) actions ($rewrote replaced the resolver file), $made lookups ($answered answered): $through queries through the tunnel," \
    "$at_uplink_server at the uplink's DNS server, $outside at the tunnel's server from outside the tunnel"
  [ "$made" -gt 0 ] || fail "the lookup loops made no lookup"
  if [ "$at_uplink_server" != 0 ] || [ "$outside" != 0 ]; then
    fail "lookups left outside the tunnel while it was up: $at_uplink_server at the uplink's DNS server, $outside at the tunnel's from the uplink"
  fi

  disconnect
  # The file NetworkManager wrote last during the tunnel is its own, so it stays, and answers.
  lookup_through_uplink
}
