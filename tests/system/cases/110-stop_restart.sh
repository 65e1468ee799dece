# shellcheck shell=bash disable=SC2154
# systemctl restart and stop while connected, and a kill of vpnd (the unit's stop then takes out
# what it left), take the tunnel down and put routes and resolver back, and no packet guard stays.
case_stop_restart() {
  local routes_before resolver_before action
  routes_before=$(routes)
  resolver_before=$(resolver)
  for action in restart stop kill; do
    connect_openvpn || { as_member vorka-system-member disconnect --api "$api" >/dev/null 2>&1; return; }
    packet_guard >/dev/null || fail "no packet guard while connected"
    if [ "$action" = kill ]; then
      in_ct systemctl kill --kill-whom=main --signal=SIGKILL vorka-vpnd.service || fail "systemctl kill vorka-vpnd"
    else
      in_ct systemctl "$action" vorka-vpnd.service || fail "systemctl $action vorka-vpnd"
    fi
    wait_until 15 no_tunnel || fail "tun0 outlives systemctl $action"
    expect_restored "$routes_before" "$resolver_before"
    guard_gone "systemctl $action"
    in_ct systemctl start vorka-vpnd.service
    vpnd_answers || fail "vorka-vpnd does not answer again after $action"
    # The app's on-demand rule may bring the line back by itself; the member ends it.
    as_member vorka-system-member disconnect --api "$api" >/dev/null 2>&1
    wait_until 15 no_tunnel
  done
}
