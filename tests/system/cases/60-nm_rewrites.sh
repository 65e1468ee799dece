# shellcheck shell=bash disable=SC2154
# NetworkManager rewrites the resolver (a new file renamed over the old) before a connect, and
# again while the tunnel is up.
case_nm_rewrites() {
  nm_rewrites_resolver
  local routes_before resolver_before
  routes_before=$(routes)
  resolver_before=$(resolver)
  connect_openvpn || { as_member vorka-system-member disconnect --api "$api" >/dev/null 2>&1; return; }
  nm_rewrites_resolver
  if wait_until 10 has_tunnel_dns; then
    lookup_through_tunnel
  elif as_member vorka-system-member disconnect --api "$api" 2>/dev/null | grep -q disconnected; then
    fail "NetworkManager's rewrite took the tunnel's DNS out and the tunnel stayed connected"
  fi
  disconnect
  # The file NetworkManager wrote during the tunnel is its, so it stays.
  expect_restored "$routes_before" "$resolver_before"
}
