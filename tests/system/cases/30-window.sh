# shellcheck shell=bash disable=SC2154
# The window itself, as the member signed in with a keyring: one OpenVPN connect with its button,
# driven by the acceptance walk under Xvfb. It comes before the member's other connects: those
# leave the line marked connected at the local service (their ends are not reported to it), and
# the window would then ask about another device.
case_window() {
  local out
  if ! out=$(as_member env VORKA_WALK_PASSWORD=main01-pass vorka-with-keyring vorka-bed-window \
    /home/member/walk S1000001 "$(value BED_TUNNEL_SERVER)" "$(tunnel_dns)" 2>&1); then
    fail "the window's walk:"
    tail -n 30 <<<"$out" | indent
    echo "    ---- the window's log ----"
    in_ct tail -n 20 /home/member/walk/app.log | indent
    vpnd_log
  fi
}
