# shellcheck shell=bash disable=SC2154
# A stopped systemd-resolved leaves its socket file until a reboot.
case_resolved_stopped() {
  in_ct systemctl disable --now systemd-resolved.service >/dev/null 2>&1
  in_ct test -S /run/systemd/resolve/io.systemd.Resolve && note "systemd-resolved's socket file stays behind"
  in_ct rm -f /etc/resolv.conf
  set_layout file
  openvpn_cycle
}
