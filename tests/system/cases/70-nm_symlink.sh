# shellcheck shell=bash disable=SC2154
case_nm_symlink() {
  set_layout symlink
  in_ct ln -sfn /run/NetworkManager/resolv.conf /etc/resolv.conf
  in_ct nmcli general reload dns-rc
  openvpn_cycle
}
