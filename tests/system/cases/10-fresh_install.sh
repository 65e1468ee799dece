# shellcheck shell=bash disable=SC2154
# dpkg -i alone starts and enables the service, makes its folders and the group, and the socket
# refuses someone outside the group.
case_fresh_install() {
  local out
  out=$(in_ct dpkg -i /root/vorka.deb 2>&1)
  local status=$?
  echo "$out" >"$work/dpkg-install.log"
  [ $status = 0 ] || { fail "dpkg -i failed (exit $status): $(tail -5 <<<"$out")"; return; }
  grep -qi "did not start\|could not" <<<"$out" && fail "the install says: $(grep -i "did not start\|could not" <<<"$out" | head -3)"
  # dpkg returns once the start job ended.
  vpnd_active || {
    fail "vorka-vpnd.service is $(in_ct systemctl is-active vorka-vpnd.service) after the install, without a hand"
    in_ct systemctl status --no-pager -n 15 vorka-vpnd.service | indent
    return
  }
  in_ct systemctl -q is-enabled vorka-vpnd.service || fail "vorka-vpnd.service is not enabled"
  local path want got
  while read -r path want; do
    got=$(in_ct stat -c '%F %U:%G %a' "$path" 2>&1)
    [ "$got" = "$want" ] || fail "$path is '$got', not '$want'"
  done <<'TABLE'
/run/app.vorka.client/vpnd.sock socket root:vorka 660
/run/app.vorka.client directory root:root 755
/run/app.vorka.client.systemextension directory root:root 755
/var/lib/app.vorka.client directory root:root 700
/var/lib/app.vorka.client.handoff directory root:root 711
TABLE
  in_ct getent group vorka >/dev/null || fail "the group vorka was not made"
  in_ct usermod -aG vorka member
  # Someone outside the group is refused at the socket.
  if in_ct setpriv --reuid=1001 --regid=1001 --clear-groups vorka-system-member disconnect --api "$api" >/dev/null 2>&1; then
    fail "a user outside vorka reached the service"
  fi
}
