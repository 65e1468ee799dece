# shellcheck shell=bash disable=SC2154
# Inside vpnd's own mount namespace: /run but its runtime folder, /etc and /usr cannot be written
# (nor its sockets' folders: the sockets are systemd's), and systemd's private socket is out of reach.
case_sandbox() {
  local pid
  pid=$(in_ct systemctl show -p MainPID --value vorka-vpnd.service)
  if [ -z "$pid" ] || [ "$pid" = 0 ]; then fail "vorka-vpnd has no main process"; return; fi
  local path
  for path in /run/vorka-probe /run/systemd/system/vorka-probe.service /run/NetworkManager/vorka-probe \
    /run/app.vorka.client/vorka-probe /run/app.vorka.client.root/vorka-probe \
    /etc/vorka-probe /usr/vorka-probe /var/lib/vorka-probe; do
    if in_ct nsenter -t "$pid" -m sh -c ": >'$path'" 2>/dev/null; then
      fail "$path can be written inside vorka-vpnd's sandbox"
      in_ct rm -f "$path"
    fi
  done
  for path in /run/app.vorka.client.systemextension/probe /var/lib/app.vorka.client.handoff/probe; do
    in_ct nsenter -t "$pid" -m sh -c ": >'$path' && rm '$path'" 2>/dev/null ||
      fail "$path cannot be written inside vorka-vpnd's sandbox"
  done
  local private
  private=$(in_ct nsenter -t "$pid" -m stat -c '%a' /run/systemd/private 2>/dev/null)
  [ -z "$private" ] || [ "$private" = 0 ] || fail "systemd's private socket is reachable in the sandbox (mode $private)"
}
