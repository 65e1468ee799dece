# shellcheck shell=bash disable=SC2154
# A reboot while connected: vpnd starts by itself, and the line's on-demand rule brings the tunnel
# back with its DNS, though NetworkManager writes the resolver after vpnd started.
case_reboot() {
  local routes_before connected=1
  routes_before=$(routes)
  connect_openvpn || connected=0
  # The service starts after every boot, connected before or not.
  in_ct systemctl reboot
  wait_until 120 gone "$nspawn_pid" || { fail "the machine did not stop for the reboot"; return; }
  boot || { fail "the machine did not boot again"; return; }
  # What the kernel held went with the boot; what vpnd holds again is the returning tunnel's.
  # The on-demand tunnel coming back shows that vpnd started by itself; a request would start it.
  if [ $connected = 0 ]; then
    vpnd_answers || fail "vorka-vpnd does not answer after a reboot"
    as_member vorka-system-member disconnect --api "$api" >/dev/null 2>&1
    return
  fi
  if wait_until 60 tunnel_with_dns; then
    ping_through tun0 "$(tunnel_dns)" || fail "no ping through the on-demand tunnel"
    lookup_through_tunnel
  else
    fail "the on-demand rule did not bring the tunnel back with its DNS after the reboot"
    vpnd_log
  fi
  # The file from before the tunnel is the one NetworkManager wrote at boot, which the tunnel's
  # replaced before it could be read here: the disconnect must bring back a file that is not ours.
  disconnect
  wait_until 10 routes_are "$routes_before" ||
    fail "routes not restored: $(routes | tr '\n' '|') (were $(tr '\n' '|' <<<"$routes_before"))"
  if resolver | grep -q -e "Written by VORKA" -e "nameserver $(tunnel_dns)"; then
    fail "the tunnel's resolver file stays after the disconnect: $(resolver | tr '\n' '|')"
  fi
  lookup_through_uplink
  guard_gone "the disconnect after the reboot"
}
