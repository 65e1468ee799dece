# shellcheck shell=bash disable=SC2154
# A purge leaves no file, process or unit of the package behind. An IKEv2 tunnel, which charon
# keeps across vpnd's restarts, ends with it, the member hearing "disconnected" within 2 s of
# "disconnecting", and DNS comes back: no vpnd follows a removal. Installed again, it serves.
case_purge() {
  local resolver_before ikev2=0
  start_charon || return
  resolver_before=$(resolver)
  if connect_line ikev2 ipsec0; then ikev2=1; else member_app ikev2 disconnect --api "$api" >/dev/null 2>&1; fi
  if [ $ikev2 = 1 ]; then
    removal_heard purge
  else
    in_ct apt-get purge -y vorka >"$work/removal-apt.log" 2>&1 || fail "apt-get purge vorka: $(tail -3 "$work/removal-apt.log")"
  fi
  package_installed && { fail "vorka is still installed after the purge"; return; }
  if [ $ikev2 = 1 ]; then
    dns_filter >/dev/null && fail "the DNS filter stays after the purge"
    [ "$(resolver)" = "$resolver_before" ] ||
      fail "the resolver after the purge: $(resolver | tr '\n' '|') (was $(tr '\n' '|' <<<"$resolver_before"))"
    lookup_through_uplink
  fi
  local path
  for path in /var/lib/app.vorka.client /var/lib/app.vorka.client.handoff /run/app.vorka.client \
    /run/app.vorka.client.systemextension /run/app.vorka.client.resolver /run/app.vorka.client.root \
    /lib/systemd/system/vorka-vpnd.service /lib/systemd/system/vorka-vpnd.socket \
    /lib/systemd/system/vorka-vpnd-root.socket /etc/systemd/system/sockets.target.wants/vorka-vpnd.socket \
    /usr/sbin/vorka-vpnd \
    /etc/systemd/system/multi-user.target.wants/vorka-vpnd.service /etc/strongswan.d/vorka-vpnd.conf; do
    in_ct test -e "$path" && fail "$path is left after the purge"
  done
  for path in vorka-vpnd vorka-provider openvpn; do
    in_ct pgrep -x "$path" >/dev/null && fail "$path still runs after the purge"
  done
  [ "$(in_ct systemctl show -p LoadState --value vorka-vpnd.service)" = not-found ] ||
    fail "systemd still knows vorka-vpnd.service"
  guard_gone "the purge"
  install_deb "after the purge" /root/vorka.deb && sockets_serve "install after the purge"
}
