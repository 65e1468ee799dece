# shellcheck shell=bash disable=SC2154
case_openvpn() { openvpn_cycle; }
