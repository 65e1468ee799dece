# shellcheck shell=bash disable=SC2154
# IKEv2 through the machine's own charon as Debian's strongswan unit runs it, against the bed's
# server on the OpenVPN server's address with the same account.
case_ikev2() {
  start_charon || return
  cycle ikev2 ipsec0
}
