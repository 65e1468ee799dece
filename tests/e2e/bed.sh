#!/usr/bin/env bash
# The tunnel test bed: three network namespaces, the client's joined to a router's and the
# router's to the server's by veth pairs (a member's server is never on its own link), Debian's
# openvpn as the server with a throwaway PKI and a username/password check, and a client profile
# for the client. Everything lives under one name so that several beds can run side by side and
# `stop` finds what `start` made even after a failed test.
#
#   bed.sh start NAME DIR [ipv6|ipv6-server|user-routes|crowded|compress|lan-dns|slow-keepalive|no-keepalive|ping-60|ping-60-no-echo|small-mtu]
#                             make the bed; writes DIR/bed.env (KEY=VALUE lines) and prints it;
#                             with ipv6 the server also hands out IPv6 settings; user-routes is
#                             ipv6 plus routes of the client's own that the server pushes too;
#                             ipv6-server: the server is reached over IPv6 (both links and the
#                             router have IPv6, the profile names the server's IPv6 address) and
#                             the tunnel carries both families' defaults;
#                             crowded is ipv6 plus 201 more DNS servers (one with words after
#                             it), a broken domain, 600 IPv4 exclusions and 600 IPv6 routes;
#                             compress: the server compresses and pushes it, which openvpn's
#                             client refuses by default; lan-dns: the one DNS server pushed is
#                             on the client's own link subnet (an office's 192.168.1.1 on a home
#                             192.168.1.0/24), an address of the server's namespace;
#                             slow-keepalive: the server's keep-alive comes every 5 s, as the
#                             service's servers send it; no-keepalive: the server pushes none;
#                             ping-60: it pushes ping 60 (keepalive 60 120); ping-60-no-echo:
#                             that, and its namespace answers no ICMP echo
#   bed.sh stop NAME DIR      remove it (idempotent)
#   bed.sh restart-server NAME DIR
#   bed.sh stop-server NAME DIR / start-server NAME DIR
#
# Addresses (inside the namespaces only): the client's link 10.200.0.0/24 (router .1, client .2,
# the client's default route through the router), the server's link 10.202.0.0/24 (router .1,
# server .2), the tunnel 10.201.0.0/24 (server .1); with
# ipv6 also fd42:201::/64 in the tunnel (server ::1), a pushed route to fd42:202::/64 and an IPv6
# DNS server; with ipv6-server also the client's link fd42:210::/64 and the server's fd42:212::/64
# (router ::1, client and server ::2).
set -euo pipefail

cmd=${1:?usage: bed.sh start|stop|restart-server|stop-server|start-server NAME DIR}
name=${2:?bed name}
dir=${3:?bed directory}
variant=${4:-}

srv_ns="$name-srv"
cli_ns="$name-cli"
rtr_ns="$name-rtr"
srv_if="vks0"
cli_if="vkc0"
gateway=10.200.0.1
srv_gateway=10.202.0.1
srv_addr=10.202.0.2
cli_addr=10.200.0.2
tun_server=10.201.0.1
dns_server=10.201.0.53
[ "$variant" != lan-dns ] || dns_server=10.200.0.53
tun6_prefix=fd42:201::/64
tun6_server=fd42:201::1
dns6_server=fd42:201::53
route6=fd42:202::/64
# user-routes: the client's own routes (a user route, the LAN, an IPv6 route) that the server
# pushes as well, and an exclusion the client has no route of its own for.
user_route=192.0.2.0/24
user_link6=fd42:200::2/64
user_gateway6=fd42:200::1
user_route6=fd42:203::/64
gateway6=fd42:210::1
cli_addr6=fd42:210::2
srv_gateway6=fd42:212::1
srv_addr6=fd42:212::2
excluded_route=198.18.0.0/15
user="vorka-user"
password='pa"ss\word 1'

server_pid() { if [ -f "$dir/server.pid" ]; then cat "$dir/server.pid" 2>/dev/null || true; fi; }

# $1: TERM lets the server tell its clients it restarts (explicit-exit-notify); KILL is for
# tearing the bed down fast.
stop_server() {
  local pid signal=${1:-TERM}
  pid=$(server_pid)
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill "-$signal" "$pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
  fi
  rm -f "$dir/server.pid"
}

start_server() {
  rm -f "$dir/server.pid"
  ip netns exec "$srv_ns" /usr/sbin/openvpn --config "$dir/server.conf" --daemon "$name-server" \
    --log-append "$dir/server.log" --writepid "$dir/server.pid"
  for _ in $(seq 100); do
    grep -q "Initialization Sequence Completed" "$dir/server.log" 2>/dev/null && return 0
    sleep 0.05
  done
  echo "bed: the server did not start; see $dir/server.log" >&2
  return 1
}

kill_namespace_pids() {
  local ns=$1 pid
  # The namespace's mount point, not `ip netns list`, which complains about every other
  # namespace it cannot resolve ("Peer netns reference is invalid").
  [ -e "/run/netns/$ns" ] || return 0
  local pids
  pids=$(ip netns pids "$ns" 2>/dev/null || true)
  [ -n "$pids" ] || return 0
  for pid in $pids; do kill -TERM "$pid" 2>/dev/null || true; done
  sleep 0.2
  for pid in $pids; do kill -KILL "$pid" 2>/dev/null || true; done
}

stop_bed() {
  stop_server KILL
  for ns in "$cli_ns" "$srv_ns" "$rtr_ns"; do
    kill_namespace_pids "$ns"
    ip netns del "$ns" 2>/dev/null || true
  done
  rm -rf "/etc/netns/$cli_ns"
  rm -rf "$dir"
}

make_pki() {
  local p="$dir/pki"
  mkdir -p "$p"
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
    -subj "/CN=VORKA test CA" -keyout "$p/ca.key" -out "$p/ca.crt" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj "/CN=vorka-test-server" \
    -keyout "$p/server.key" -out "$p/server.csr" 2>/dev/null
  printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature,keyAgreement\nextendedKeyUsage=serverAuth\n' \
    >"$p/server.ext"
  openssl x509 -req -in "$p/server.csr" -CA "$p/ca.crt" -CAkey "$p/ca.key" -CAcreateserial -days 2 \
    -extfile "$p/server.ext" -out "$p/server.crt" 2>/dev/null
}

# The system users the package makes (openvpn's own among them), as its sysusers entry says;
# the client's openvpn becomes that user once its device is open.
ensure_system_users() {
  local entry
  entry="$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/../../vpnd/vorka-vpnd.sysusers.conf"
  getent passwd vorka-openvpn >/dev/null && return 0
  systemd-sysusers "$entry"
}

start_bed() {
  stop_bed
  ensure_system_users
  mkdir -p "$dir"
  # The client's openvpn, once it is its own user, reaches its up socket under "$dir/run"; the
  # secrets stay in folders and files of root's alone.
  chmod 711 "$dir"
  mkdir -m 700 "$dir/pki"
  make_pki

  ip netns add "$srv_ns"
  ip netns add "$cli_ns"
  ip netns add "$rtr_ns"
  for ns in "$srv_ns" "$cli_ns" "$rtr_ns"; do ip -n "$ns" link set lo up; done
  ip link add "$srv_if" netns "$srv_ns" type veth peer name vkr1 netns "$rtr_ns"
  ip link add "$cli_if" netns "$cli_ns" type veth peer name vkr0 netns "$rtr_ns"
  ip -n "$rtr_ns" addr add "$gateway/24" dev vkr0
  ip -n "$rtr_ns" addr add "$srv_gateway/24" dev vkr1
  ip -n "$srv_ns" addr add "$srv_addr/24" dev "$srv_if"
  ip -n "$cli_ns" addr add "$cli_addr/24" dev "$cli_if"
  ip -n "$rtr_ns" link set vkr0 up
  ip -n "$rtr_ns" link set vkr1 up
  ip netns exec "$rtr_ns" sysctl -qw net.ipv4.ip_forward=1
  # A test may move the client's gateway to another address of the router and drop the first.
  ip netns exec "$rtr_ns" sysctl -qw net.ipv4.conf.all.promote_secondaries=1
  ip -n "$srv_ns" link set "$srv_if" up
  ip -n "$cli_ns" link set "$cli_if" up
  ip -n "$srv_ns" route add default via "$srv_gateway" dev "$srv_if"
  ip -n "$cli_ns" route add default via "$gateway" dev "$cli_if"
  if [ "$variant" = lan-dns ]; then ip -n "$srv_ns" addr add "$dns_server/32" dev lo; fi
  if [ "$variant" = ipv6-server ]; then
    ip -n "$rtr_ns" -6 addr add "$gateway6/64" dev vkr0 nodad
    ip -n "$rtr_ns" -6 addr add "$srv_gateway6/64" dev vkr1 nodad
    ip -n "$srv_ns" -6 addr add "$srv_addr6/64" dev "$srv_if" nodad
    ip -n "$cli_ns" -6 addr add "$cli_addr6/64" dev "$cli_if" nodad
    ip netns exec "$rtr_ns" sysctl -qw net.ipv6.conf.all.forwarding=1
    ip -n "$srv_ns" -6 route add default via "$srv_gateway6" dev "$srv_if"
    ip -n "$cli_ns" -6 route add default via "$gateway6" dev "$cli_if"
  fi
  mkdir -p "/etc/netns/$cli_ns"
  printf 'nameserver 10.200.0.1\n' >"/etc/netns/$cli_ns/resolv.conf"

  # The check script compares the file openvpn hands it with the one expected pair.
  (umask 077 && printf '%s\n%s\n' "$user" "$password" >"$dir/credentials")
  cat >"$dir/check-credentials" <<CHECK
#!/bin/sh
exec cmp -s "\$1" "$dir/credentials"
CHECK
  chmod 700 "$dir/check-credentials"

  local keepalive="keepalive 2 10"
  if [ "$variant" = slow-keepalive ]; then keepalive="keepalive 5 20"; fi
  if [ "$variant" = ping-60 ] || [ "$variant" = ping-60-no-echo ]; then keepalive="keepalive 60 120"; fi
  if [ "$variant" = ping-60-no-echo ]; then ip netns exec "$srv_ns" sysctl -qw net.ipv4.icmp_echo_ignore_all=1; fi
  if [ "$variant" = no-keepalive ]; then keepalive=""; fi
  local server_proto=udp server_address=$srv_addr
  if [ "$variant" = ipv6-server ]; then server_proto=udp6 server_address=$srv_addr6; fi
  cat >"$dir/server.conf" <<CONF
mode server
tls-server
port 1194
proto $server_proto
local $server_address
dev tun
topology subnet
server 10.201.0.0 255.255.255.0
ca $dir/pki/ca.crt
cert $dir/pki/server.crt
key $dir/pki/server.key
dh none
verify-client-cert none
username-as-common-name
script-security 2
auth-user-pass-verify $dir/check-credentials via-file
tmp-dir $dir
push "redirect-gateway def1"
push "dhcp-option DNS $dns_server"
push "dhcp-option DOMAIN bed.test"
$keepalive
explicit-exit-notify 1
verb 3
CONF
  if [ "$variant" = ipv6 ] || [ "$variant" = ipv6-server ] || [ "$variant" = user-routes ] ||
    [ "$variant" = crowded ]; then
    cat >>"$dir/server.conf" <<CONF
server-ipv6 $tun6_prefix
push "route-ipv6 $route6"
push "dhcp-option DNS6 $dns6_server"
CONF
  fi
  if [ "$variant" = ipv6-server ]; then echo 'push "redirect-gateway ipv6 def1"' >>"$dir/server.conf"; fi
  if [ "$variant" = user-routes ]; then
    ip -n "$cli_ns" route add "$user_route" via "$gateway" dev "$cli_if" proto static metric 5
    ip -n "$cli_ns" -6 addr add "$user_link6" dev "$cli_if" nodad
    ip -n "$cli_ns" -6 route add "$user_route6" via "$user_gateway6" dev "$cli_if" metric 7
    cat >>"$dir/server.conf" <<CONF
push "route ${user_route%/*} 255.255.255.0 net_gateway"
push "route ${cli_addr%.*}.0 255.255.255.0 net_gateway"
push "route ${excluded_route%/*} 255.254.0.0 net_gateway"
push "route-ipv6 $user_route6"
CONF
  fi

  if [ "$variant" = compress ]; then
    cat >>"$dir/server.conf" <<CONF
allow-compression yes
compress lz4-v2
push "compress lz4-v2"
CONF
  fi

  # small-mtu: the server's MTU, which it pushes, is one no IPv4 link may have.
  if [ "$variant" = small-mtu ]; then echo 'tun-mtu 500' >>"$dir/server.conf"; fi

  if [ "$variant" = crowded ]; then
    {
      echo 'push "dhcp-option DNS 10.201.0.53;options"'
      echo 'push "dhcp-option DOMAIN bad;domain"'
      for i in $(seq 200); do echo "push \"dhcp-option DNS 10.201.1.$i\""; done
      for i in $(seq 600); do echo "push \"route 100.64.$((i / 250)).$((i % 250)) 255.255.255.255 net_gateway\""; done
      for i in $(seq 600); do printf 'push "route-ipv6 fd42:300:%x::/48"\n' "$i"; done
    } >>"$dir/server.conf"
  fi

  install -m 600 /dev/null "$dir/client.ovpn"
  cat >"$dir/client.ovpn" <<PROFILE
client
dev tun
proto udp
remote $server_address 1194
nobind
auth-user-pass
remote-cert-tls server
verb 3
<ca>
$(cat "$dir/pki/ca.crt")
</ca>
PROFILE

  start_server

  install -m 600 /dev/null "$dir/bed.env"
  cat >"$dir/bed.env" <<ENV
BED_NAME=$name
BED_DIR=$dir
BED_SERVER_NS=$srv_ns
BED_CLIENT_NS=$cli_ns
BED_ROUTER_NS=$rtr_ns
BED_CLIENT_IF=$cli_if
BED_CLIENT_ADDR=$cli_addr
BED_SERVER_ADDR=$srv_addr
BED_GATEWAY=$gateway
BED_TUNNEL_SERVER=$tun_server
BED_DNS_SERVER=$dns_server
BED_DNS_DOMAIN=bed.test
BED_RESOLV_CONF=/etc/netns/$cli_ns/resolv.conf
BED_PROFILE=$dir/client.ovpn
BED_USER=$user
BED_PASSWORD_FILE=$dir/credentials
ENV
  if [ "$variant" = user-routes ]; then
    cat >>"$dir/bed.env" <<ENV
BED_USER_ROUTE=$user_route
BED_LAN_ROUTE=${cli_addr%.*}.0/24
BED_USER_ROUTE6=$user_route6
BED_EXCLUDED_ROUTE=$excluded_route
ENV
  fi
  if [ "$variant" = ipv6-server ]; then
    cat >>"$dir/bed.env" <<ENV
BED_SERVER_ADDR6=$srv_addr6
BED_CLIENT_ADDR6=$cli_addr6
ENV
  fi
  if [ "$variant" = ipv6 ] || [ "$variant" = ipv6-server ] || [ "$variant" = user-routes ] ||
    [ "$variant" = crowded ]; then
    cat >>"$dir/bed.env" <<ENV
BED_TUNNEL_SERVER6=$tun6_server
BED_DNS_SERVER6=$dns6_server
BED_ROUTE6=$route6
ENV
  fi
  cat "$dir/bed.env"
}

case "$cmd" in
  start) start_bed ;;
  stop) stop_bed ;;
  stop-server) stop_server ;;
  start-server) start_server ;;
  restart-server) stop_server; start_server ;;
  *) echo "bed.sh: unknown command $cmd" >&2; exit 2 ;;
esac
