# shellcheck shell=bash disable=SC2154
# The package's paths with vorka-vpnd's sockets, each row ending with the member's request answered
# within a few seconds and both socket units listening (systemd itself holding their sockets):
# this release to the previous one and back in one boot, the previous one to this, and a removal
# with the member's IKEv2 tunnel up, where the member hears "disconnected" within 2 s of
# "disconnecting" (charon's updown helper is answered while the tunnel ends); the purge case
# purges so. A removal with an OpenVPN tunnel up leaves no packet guard.
#
# The previous release is this build's own package with the unit files, the maintainer scripts and
# the tmpfiles entry of the last release before the socket units (previous-release/, as it shipped
# them), at a lower version: building that release's tree costs far more, and this build's vpnd,
# passed no socket, makes its own as that release's did.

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

  # A removal with the member's IKEv2 tunnel up (the purge case purges so).
  start_charon || return
  if connect_line ikev2 ipsec0; then
    removal_heard remove
  else
    member_app ikev2 disconnect --api "$api" >/dev/null 2>&1
  fi
  install_deb "after the removal" /root/vorka.deb && sockets_serve "install after the removal"

  # A removal with the member's OpenVPN tunnel up: no packet guard outlives the package.
  if connect_openvpn; then
    in_ct dpkg --remove vorka >"$work/paths-dpkg.log" 2>&1 || fail "dpkg --remove: $(tail -3 "$work/paths-dpkg.log")"
    wait_until 15 no_tunnel || fail "tun0 outlives the removal"
    guard_gone "a removal with OpenVPN up"
  else
    as_member vorka-system-member disconnect --api "$api" >/dev/null 2>&1
  fi
  install_deb "after the OpenVPN removal" /root/vorka.deb && sockets_serve "install after the OpenVPN removal"
  # The line's on-demand rule may bring it back by itself; the member ends it.
  as_member vorka-system-member disconnect --api "$api" >/dev/null 2>&1
  wait_until 15 no_tunnel
}
