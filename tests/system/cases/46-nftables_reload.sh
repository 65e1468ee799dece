# shellcheck shell=bash disable=SC2154
# Debian's nftables service, reloaded with an OpenVPN tunnel up: its `flush ruleset` takes every
# table, vpnd's packet guard and DNS filter among them, and vpnd puts both back at once with a
# log line, once. Meanwhile none of the member's pings to an address only the tunnel's default carries
# leaves by the uplink, the member reads "connected", and the tunnel carries. The service stopped
# again (it flushes the ruleset as it stops) leaves the machine as the other cases know it.

guard_and_filter_held() { packet_guard >/dev/null && dns_filter >/dev/null; }
reasserted() { in_ct journalctl -u vorka-vpnd.service -b --no-pager -o cat | grep -c "put back vpnd's tables in nftables"; }
more_reasserted_than() { [ "$(reasserted)" -gt "$1" ]; }

case_nftables_reload() {
  local pinger before
  need_package || return
  in_ct systemctl start nftables.service || { fail "the nftables service does not start"; return; }
  if connect_openvpn; then
    guard_and_filter_held || fail "no packet guard or DNS filter while connected"
    far_count_start
    as_member ping -q -i 0.01 -w 30 "$(far_address)" >/dev/null 2>&1 &
    pinger=$!
    before=$(reasserted)
    in_ct systemctl reload nftables.service || fail "systemctl reload nftables"
    wait_until 10 more_reasserted_than "$before" || fail "vpnd logged no put-back after the reload"
    wait_until 5 guard_and_filter_held || fail "the packet guard or the DNS filter is not back after the reload"
    kill "$pinger" 2>/dev/null
    wait "$pinger" 2>/dev/null
    note "nftables reload: $(far_count) member packets left by the uplink"
    [ "$(far_count)" = 0 ] || fail "$(far_count) member packets left by the uplink around the reload"
    far_count_end
    [ "$(openvpn_status)" = 3 ] || fail "the member reads $(openvpn_status), not connected, after the reload"
    ping_through tun0 "$(tunnel_dns)" || fail "no ping through the tunnel after the reload"
    lookup_through_tunnel
    # One put-back for the one flush: vpnd's own transactions (its threads named in the machine's
    # PID namespace, not the container's) are never another program's.
    local count
    count=$(($(reasserted) - before))
    [ "$count" -le 2 ] || fail "vpnd put back its tables $count times for one reload"
    disconnect
    guard_gone "a disconnect after the reload"
  fi
  in_ct systemctl stop nftables.service
}
