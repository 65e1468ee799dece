# shellcheck shell=bash disable=SC2154
case_resolvconf_link() {
  set_layout unmanaged
  in_ct sh -c 'mkdir -p /run/resolvconf && cp /run/NetworkManager/resolv.conf /run/resolvconf/resolv.conf &&
    ln -sfn /run/resolvconf/resolv.conf /etc/resolv.conf'
  in_ct systemctl restart vorka-vpnd.service
  openvpn_cycle
}
