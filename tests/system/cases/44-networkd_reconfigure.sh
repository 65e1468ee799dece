# shellcheck shell=bash disable=SC2154
# systemd-networkd runs the uplink, with its defaults, which remove every rule and route it did not
# make at each reconfigure (NetworkManager is stopped for the case and comes back at its end).
# `networkctl reconfigure` of a link with no address and of the uplink, with an OpenVPN tunnel up
# and then an IKEv2 one: vpnd puts back what networkd removes, the member reads "connected"
# throughout, and the rules are in place after. The member pings, every 10 ms, an address only the
# tunnel's default carries (the tunnel's DNS server has a host route of its own, which no removal
# of the rules would show), and the router counts what of it arrives by the uplink: none, with
# OpenVPN and IKEv2 alike, whose packet guards refuse it whatever is missing meanwhile.

# networkd runs the uplink and its address and gateway are there (its setup may stay "configuring"
# on a link where some part of it never completes; that is no matter here).
networkd_configured() {
  in_ct networkctl list --no-legend 2>/dev/null | grep -Eq "$(value BED_CLIENT_IF) +ether +routable +configur(ed|ing)"
}
# The member's packets to the far address that left by the uplink so far.
leaked() { far_count; }
put_backs() { in_ct journalctl -u vorka-vpnd.service -b --no-pager -o cat | grep -c 'put back what another program removed'; }
more_put_backs_than() { [ "$(put_backs)" -gt "$1" ]; }
rule_in_place() { in_ct ip -4 rule | grep -q "^$1:"; }

# Reconfigures each link while the member pings through DEV; RULE is the one that must stay.
reconfigure_under_pings() {
  local kind=$1 dev=$2 rule=$3 most=$4 link before after pinger puts
  as_member ping -q -i 0.01 -w 60 "$(far_address)" >/dev/null 2>&1 &
  pinger=$!
  for link in bed-nd0 "$(value BED_CLIENT_IF)"; do
    before=$(leaked)
    puts=$(put_backs)
    in_ct networkctl reconfigure "$link" || fail "networkctl reconfigure $link"
    # networkd removes what it did not make, and vpnd says it has put it back.
    wait_until 15 more_put_backs_than "$puts" || fail "$kind: vpnd put nothing back after networkd's reconfigure of $link"
    wait_until 15 networkd_configured || fail "networkd did not configure the uplink again after reconfiguring $link"
    wait_until 5 rule_in_place "$rule" || fail "$kind: rule $rule is not in place after reconfiguring $link"
    # The tunnel carries again once its path is back (the uplink itself was set up anew).
    wait_until 30 ping_through "$dev" "$(tunnel_dns)" || fail "$kind: no ping through $dev within 30 s of reconfiguring $link"
    after=$(leaked)
    note "$kind, reconfigure of $link: $((after - before)) member packets left by the uplink"
    [ $((after - before)) -le "$most" ] || fail "$kind: $((after - before)) member packets left by the uplink at the reconfigure of $link"
  done
  kill "$pinger" 2>/dev/null
  wait "$pinger" 2>/dev/null
}

case_networkd_reconfigure() {
  local uplink provider
  uplink=$(value BED_CLIENT_IF)
  need_package || return
  in_ct systemctl stop NetworkManager.service
  in_ct ip link add bed-nd0 type veth peer name bed-nd1
  in_ct sh -c "printf '[Match]\nName=%s\n\n[Network]\nAddress=%s/24\nGateway=%s\nLinkLocalAddressing=no\nIPv6AcceptRA=no\n' $uplink $(value BED_CLIENT_ADDR) \
    $(value BED_GATEWAY) >/etc/systemd/network/50-bed-uplink.network"
  in_ct sh -c "printf '[Match]\nName=bed-nd0\n\n[Network]\nLinkLocalAddressing=no\nIPv6AcceptRA=no\n' \
    >/etc/systemd/network/50-bed-noaddress.network"
  # What NetworkManager left on the uplink goes first: networkd taking over its address (with
  # NetworkManager's noprefixroute) would never add the prefix and the default back after a
  # reconfigure, and the uplink would stay without a way out.
  in_ct ip addr flush dev "$uplink"
  in_ct systemctl start systemd-networkd.service || fail "systemd-networkd does not start"
  wait_until 30 networkd_configured || fail "networkd did not configure the uplink: $(in_ct networkctl list --no-legend | tr '\n' '|')"
  far_count_start

  if [ "$case_failed" = 0 ] && connect_openvpn; then
    provider=$(in_ct pgrep -x vorka-provider)
    reconfigure_under_pings openvpn tun0 32761 0
    rule_in_place 32760 || fail "openvpn: rule 32760 is not in place"
    [ "$(in_ct pgrep -x vorka-provider)" = "$provider" ] || fail "openvpn: the tunnel ended"
    disconnect
  fi
  if [ "$case_failed" = 0 ] && start_charon && connect_line ikev2 ipsec0; then
    reconfigure_under_pings ikev2 ipsec0 220 0
    member_connected || fail "ikev2: the member is not connected after the reconfigures"
    disconnect ikev2
  fi
  in_ct journalctl -u vorka-vpnd.service -b --no-pager -o cat | grep -m 4 'put back what another program removed' | indent
  # All of it could be put back: the member was never told "reasserting" for it.
  ! in_ct journalctl -u vorka-vpnd.service -b --no-pager -o cat | grep -q 'cannot put back what the tunnel needs' ||
    fail "vpnd could not put something back: $(in_ct journalctl -u vorka-vpnd.service -b --no-pager -o cat | grep -m 1 'cannot put back')"

  far_count_end
  in_ct systemctl stop systemd-networkd.service systemd-networkd.socket
  in_ct rm -f /etc/systemd/network/50-bed-uplink.network /etc/systemd/network/50-bed-noaddress.network
  in_ct ip link del bed-nd0
  in_ct ip addr flush dev "$uplink"
  in_ct systemctl start NetworkManager.service
  wait_until 30 nm_connected || fail "NetworkManager did not connect the uplink again"
}
