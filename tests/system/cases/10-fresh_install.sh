# shellcheck shell=bash disable=SC2154
# dpkg -i alone starts and enables the service and its sockets, makes their folders and the group;
# the member's request is answered, and the socket refuses someone outside the group.
case_fresh_install() {
  local out
  out=$(in_ct dpkg -i /root/vorka.deb 2>&1)
  local status=$?
  echo "$out" >"$work/dpkg-install.log"
  [ $status = 0 ] || { fail "dpkg -i failed (exit $status): $(tail -5 <<<"$out")"; return; }
  grep -qi "did not start\|could not" <<<"$out" && fail "the install says: $(grep -i "did not start\|could not" <<<"$out" | head -3)"
  local unit
  for unit in vorka-vpnd.service vorka-vpnd.socket vorka-vpnd-root.socket; do
    in_ct systemctl -q is-enabled "$unit" || fail "$unit is not enabled"
  done
  local path want got
  while read -r path want; do
    got=$(in_ct stat -c '%F %U:%G %a' "$path" 2>&1)
    [ "$got" = "$want" ] || fail "$path is '$got', not '$want'"
  done <<'TABLE'
/run/app.vorka.client/vpnd.sock socket root:root 666
/run/app.vorka.client directory root:vorka 750
/run/app.vorka.client.root/vpnd.sock socket root:root 600
/run/app.vorka.client.root directory root:root 700
/run/app.vorka.client.systemextension directory root:root 755
/var/lib/app.vorka.client directory root:root 700
/var/lib/app.vorka.client.handoff directory root:root 711
TABLE
  in_ct getent group vorka >/dev/null || fail "the group vorka was not made"
  in_ct usermod -aG vorka member
  vpnd_answers || {
    fail "the member's request was not answered after the install"
    in_ct systemctl status --no-pager -n 15 vorka-vpnd.service | indent
    return
  }
  # Someone outside the group is refused at the socket.
  if in_ct setpriv --reuid=1001 --regid=1001 --clear-groups vorka-system-member disconnect --api "$api" >/dev/null 2>&1; then
    fail "a user outside vorka reached the service"
  fi
}
