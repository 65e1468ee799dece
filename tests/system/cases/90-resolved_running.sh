# shellcheck shell=bash disable=SC2154
case_resolved_running() {
  in_ct systemctl enable --now systemd-resolved.service >/dev/null 2>&1 || { fail "systemd-resolved does not start"; return; }
  in_ct ln -sfn /run/systemd/resolve/stub-resolv.conf /etc/resolv.conf
  set_layout symlink
  openvpn_cycle
}
