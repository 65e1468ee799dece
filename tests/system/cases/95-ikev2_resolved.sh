# shellcheck shell=bash disable=SC2154
# IKEv2 with systemd-resolved running: the tunnel's DNS server goes on the tunnel's own device
# (charon's ipsec0 here), lookups go through the tunnel, and after the disconnect the uplink has
# exactly the DNS servers, domains and default-route flag NetworkManager gave it.
case_ikev2_resolved() {
  ikev2_on_resolved || return
  local uplink before
  uplink=$(in_ct ip -o route get "$(tunnel_dns)" | awk '{ for (i = 1; i < NF; i++) if ($i == "dev") { print $(i + 1); exit } }')
  [ -n "$uplink" ] || { fail "no route to the tunnel's DNS server before the connect"; return; }
  before=$(in_ct resolvectl dns "$uplink"; in_ct resolvectl domain "$uplink"; in_ct resolvectl default-route "$uplink")
  grep -q '[0-9]' <<<"$(in_ct resolvectl dns "$uplink")" || note "NetworkManager gave $uplink no DNS server of its own"
  if connect_line ikev2 ipsec0; then
    in_ct resolvectl dns ipsec0 | grep -qF "$(tunnel_dns)" ||
      fail "the tunnel's DNS server is not on ipsec0: $(in_ct resolvectl dns ipsec0)"
    in_ct resolvectl dns "$uplink" | grep -qF "$(tunnel_dns)" &&
      fail "the tunnel's DNS server is on the uplink $uplink"
    disconnect ikev2
  else
    member_app ikev2 disconnect --api "$api" >/dev/null 2>&1
  fi
  local after
  after=$(in_ct resolvectl dns "$uplink"; in_ct resolvectl domain "$uplink"; in_ct resolvectl default-route "$uplink")
  [ "$after" = "$before" ] ||
    fail "the uplink's DNS settings after the disconnect: $(tr '\n' '|' <<<"$after") (were $(tr '\n' '|' <<<"$before"))"
  lookup_through_uplink
}
