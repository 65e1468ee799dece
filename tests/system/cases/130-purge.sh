# shellcheck shell=bash disable=SC2154
# dpkg --purge leaves no file, process or unit of the package behind.
case_purge() {
  in_ct dpkg --purge vorka >"$work/dpkg-purge.log" 2>&1 || { fail "dpkg --purge vorka: $(tail -3 "$work/dpkg-purge.log")"; return; }
  local path
  for path in /var/lib/app.vorka.client /var/lib/app.vorka.client.handoff /run/app.vorka.client \
    /run/app.vorka.client.systemextension /run/app.vorka.client.resolver/resolver.sock \
    /lib/systemd/system/vorka-vpnd.service /usr/sbin/vorka-vpnd \
    /etc/systemd/system/multi-user.target.wants/vorka-vpnd.service /etc/strongswan.d/vorka-vpnd.conf; do
    in_ct test -e "$path" && fail "$path is left after the purge"
  done
  for path in vorka-vpnd vorka-provider openvpn; do
    in_ct pgrep -x "$path" >/dev/null && fail "$path still runs after the purge"
  done
  [ "$(in_ct systemctl show -p LoadState --value vorka-vpnd.service)" = not-found ] ||
    fail "systemd still knows vorka-vpnd.service"
}
