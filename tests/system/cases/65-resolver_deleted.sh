# shellcheck shell=bash disable=SC2154
# Another program deletes /etc/resolv.conf while the tunnel is up, on a plain file and on a link:
# the tunnel's file comes back, and the disconnect leaves the one from before, never none.
case_resolver_deleted() {
  local layout routes_before resolver_before
  for layout in file symlink; do
    set_layout "$layout"
    if [ "$layout" = symlink ]; then
      in_ct ln -sfn /run/NetworkManager/resolv.conf /etc/resolv.conf
      in_ct nmcli general reload dns-rc
    fi
    routes_before=$(routes)
    resolver_before=$(resolver)
    if ! connect_openvpn; then
      member_app openvpn disconnect --api "$api" >/dev/null 2>&1
      continue
    fi
    in_ct rm -f /etc/resolv.conf
    wait_until 10 has_tunnel_dns || fail "$layout: the tunnel's resolver file did not come back after its deletion"
    disconnect
    in_ct test -e /etc/resolv.conf || fail "$layout: no resolver file left after the disconnect"
    if [ "$layout" = symlink ]; then
      in_ct test -L /etc/resolv.conf || fail "$layout: the link did not come back"
    fi
    expect_restored "$routes_before" "$resolver_before"
  done
}
