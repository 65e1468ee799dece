# shellcheck shell=bash disable=SC2154
# The package's paths with vorka-vpnd's sockets, each row ending with the member's request answered
# within a few seconds and both socket units listening (systemd itself holding their sockets):
# this release to the previous one and back in one boot, the previous one to this, and a removal
# and a purge with the member's IKEv2 tunnel up, where the member hears "disconnected" within 2 s of
# "disconnecting" (charon's updown helper is answered while the tunnel ends).
#
# The previous release is this build's own package with the unit files, the maintainer scripts and
# the tmpfiles entry of the last release before the socket units (previous-release/, as it shipped
# them), at a lower version: building that release's tree costs far more, and this build's vpnd,
# passed no socket, makes its own as that release's did.

# The member's request, answered within SECONDS.
answered_within() {
  # shellcheck disable=SC2016 # the program's own text
  as_member python3 -c 'import json, socket, sys
s = socket.socket(socket.AF_UNIX)
s.settimeout(float(sys.argv[1]))
s.connect("/run/app.vorka.client/vpnd.sock")
s.sendall(b"{\"id\": 1, \"op\": \"version\"}\n")
exit(0 if json.loads(s.makefile().readline()).get("ok") else 1)' "$1" 2>/dev/null
}

# Whether systemd (the machine's PID 1) holds a socket listening on PATH: a socket unit can be
# active while holding none.
systemd_listens_on() {
  local inode
  # shellcheck disable=SC2016 # awk's own text
  for inode in $(in_ct awk -v path="$1" '$8 == path && $4 == "00010000" { print $7 }' /proc/net/unix); do
    in_ct find /proc/1/fd -maxdepth 1 -lname "socket:\\[$inode\\]" | grep -q . && return 0
  done
  return 1
}

# The end of every row.
sockets_serve() {
  local row=$1 unit path
  answered_within 10 || fail "$row: the member's request was not answered within 10 s"
  for unit in vorka-vpnd.socket:/run/app.vorka.client/vpnd.sock vorka-vpnd-root.socket:/run/app.vorka.client.root/vpnd.sock; do
    path=${unit#*:}
    unit=${unit%%:*}
    in_ct systemctl -q is-active "$unit" || fail "$row: $unit is $(in_ct systemctl is-active "$unit")"
    systemd_listens_on "$path" || fail "$row: systemd holds no socket listening on $path ($unit)"
  done
  [ "$case_failed" = 0 ] || {
    in_ct systemctl status --no-pager -n 8 vorka-vpnd.service vorka-vpnd.socket | indent
    return 1
  }
}

# The previous release's package, made from this one: its files, with that release's units and
# scripts, at version 0.9.0-1.
make_previous_deb() {
  local tree=$work/previous-release old=$here/previous-release
  rm -rf "$tree"
  dpkg-deb -R "$work/pkg/vorka.deb" "$tree" || return 1
  rm -f "$tree/lib/systemd/system/vorka-vpnd.socket" "$tree/lib/systemd/system/vorka-vpnd-root.socket"
  install -m 0644 "$old/vorka-vpnd.service" "$old/vorka-resolver.service" "$tree/lib/systemd/system/"
  install -m 0644 "$old/vorka-vpnd.tmpfiles.conf" "$tree/usr/lib/tmpfiles.d/vorka-vpnd.conf"
  install -m 0755 "$old/postinst" "$old/prerm" "$old/postrm" "$tree/DEBIAN/"
  sed -i 's/^Version: .*/Version: 0.9.0-1/' "$tree/DEBIAN/control"
  (cd "$tree" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | sort -z | xargs -0 md5sum >DEBIAN/md5sums) || return 1
  # Not compressed: it is unpacked once, here.
  dpkg-deb -Znone --root-owner-group -b "$tree" "$run_root/root/vorka-previous.deb" >/dev/null || return 1
  rm -rf "$tree"
}

install_deb() {
  local row=$1 deb=$2
  in_ct dpkg -i "$deb" >"$work/paths-dpkg.log" 2>&1 || { fail "$row: dpkg -i $deb: $(tail -3 "$work/paths-dpkg.log")"; return 1; }
}

# The member's IKEv2 status events while the package goes by apt-get VERB: "disconnected" within 2 s
# of "disconnecting", and charon left holding nothing.
ikev2_removal() {
  local verb=$1
  connect_line ikev2 ipsec0 || { member_app ikev2 disconnect --api "$api" >/dev/null 2>&1; return 1; }
  # One line per status event: the monotonic time and the status (5 disconnecting, 1 disconnected).
  # shellcheck disable=SC2016 # the program's own text
  as_member python3 -c 'import json, socket, time
s = socket.socket(socket.AF_UNIX)
s.settimeout(60)
s.connect("/run/app.vorka.client/vpnd.sock")
s.sendall(b"{\"id\": 1, \"op\": \"subscribe\"}\n")
for line in s.makefile():
    message = json.loads(line)
    if message.get("id") == 1:
        print("subscribed", flush=True)
    elif message.get("event") == "status" and message.get("identifier") == "personal":
        print("%.3f %s" % (time.monotonic(), message.get("status")), flush=True)' >"$work/paths-events.out" 2>&1 &
  local watcher=$!
  wait_until 15 grep -qx subscribed "$work/paths-events.out" || fail "$verb: the member's subscription was not answered"
  in_ct apt-get "$verb" -y vorka >"$work/paths-apt.log" 2>&1 || fail "apt-get $verb vorka: $(tail -3 "$work/paths-apt.log")"
  wait_until 10 gone "$watcher" || kill "$watcher" 2>/dev/null
  local went ended
  went=$(awk '$2 == 5 { print $1; exit }' "$work/paths-events.out")
  ended=$(awk '$2 == 1 { print $1; exit }' "$work/paths-events.out")
  if [ -z "$went" ] || [ -z "$ended" ]; then
    fail "$verb: the member did not hear disconnecting and disconnected: $(tr '\n' '|' <"$work/paths-events.out")"
  else
    note "$verb: disconnected $(awk -v a="$went" -v b="$ended" 'BEGIN { printf "%.2f", b - a }') s after disconnecting"
    awk -v a="$went" -v b="$ended" 'BEGIN { exit !(b - a <= 2) }' ||
      fail "$verb: disconnected $(awk -v a="$went" -v b="$ended" 'BEGIN { print b - a }') s after disconnecting"
  fi
  wait_until 15 no_ike_sa || fail "$verb: charon still holds the member's IKE SA"
}

case_package_paths() {
  make_previous_deb || { fail "cannot make the previous release's package"; return; }

  # This release, the previous one and this one again, in one boot.
  if install_deb downgrade /root/vorka-previous.deb; then
    answered_within 10 || fail "downgrade: the previous release does not answer the member"
  fi
  install_deb "downgrade and upgrade" /root/vorka.deb && sockets_serve "downgrade and upgrade"

  # The previous release installed anew, then this one over it.
  in_ct dpkg --purge vorka >"$work/paths-dpkg.log" 2>&1 || fail "dpkg --purge: $(tail -3 "$work/paths-dpkg.log")"
  if install_deb "previous release" /root/vorka-previous.deb; then
    answered_within 10 || fail "previous release: its vpnd does not answer the member"
  fi
  install_deb upgrade /root/vorka.deb && sockets_serve upgrade

  # A removal and a purge with the member's IKEv2 tunnel up.
  start_charon || return
  ikev2_removal remove
  install_deb "after the removal" /root/vorka.deb && sockets_serve "install after the removal"
  ikev2_removal purge
  install_deb "after the purge" /root/vorka.deb && sockets_serve "install after the purge"
  in_ct usermod -aG vorka member
}
