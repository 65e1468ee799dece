# shellcheck shell=bash disable=SC2154
# NetworkManager brings the uplink up again, and takes its device down and up, while an OpenVPN
# tunnel is up (the server behind the bed's router): each time the member's pings and lookups pass
# through the tunnel again within 10 s, and the tunnel is never restarted nor ended.
case_nm_reconnect() {
  local provider restarts action device
  device=$(value BED_CLIENT_IF)
  connect_openvpn || { member_app openvpn disconnect --api "$api" >/dev/null 2>&1; return; }
  provider=$(in_ct pgrep -x vorka-provider)
  restarts=$(provider_restarts)
  for action in "nmcli connection up uplink" "nmcli device disconnect $device" "nmcli device connect $device" \
    "nmcli connection up uplink"; do
    # shellcheck disable=SC2086 # the action's words
    in_ct $action >/dev/null 2>&1 || fail "$action failed"
    [[ $action == *disconnect* ]] && continue
    wait_until 30 nm_connected || fail "NetworkManager did not connect the uplink after $action"
    wait_until 10 tunnel_answers || fail "no ping or lookup through the tunnel within 10 s of $action"
  done
  [ "$(in_ct pgrep -x vorka-provider)" = "$provider" ] || fail "the tunnel ended"
  [ "$(provider_restarts)" = "$restarts" ] || fail "openvpn was restarted: $(provider_restarts) restarts, $restarts before"
  no_tunnel && fail "tun0 went"
  disconnect
}

