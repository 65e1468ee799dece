# shellcheck shell=bash disable=SC2154
# vorka-vpnd restarted, and the package installed again over itself, while a member asks in a loop:
# systemd holds the socket meanwhile, so every request is answered; none finds no socket, a refusal
# or a connection closed without an answer.
case_restart_answered() {
  need_package || return
  in_ct rm -f /tmp/asking-stop
  # One line per request: "ok", or why it went unanswered.
  # shellcheck disable=SC2016 # the program's own text
  as_member python3 -c 'import json, os, socket
while not os.path.exists("/tmp/asking-stop"):
    s = socket.socket(socket.AF_UNIX)
    s.settimeout(60)
    try:
        s.connect("/run/app.vorka.client/vpnd.sock")
        s.sendall(b"{\"id\": 1, \"op\": \"version\"}\n")
        line = s.makefile().readline()
        print("ok" if line and json.loads(line).get("ok") else "unanswered: " + (line.strip() or "closed"), flush=True)
    except OSError as e:
        print("failed: " + (os.strerror(e.errno) if e.errno else str(e)), flush=True)
    finally:
        s.close()' >"$work/asking.out" 2>&1 &
  local asker=$! answered
  answered_since() { [ "$(grep -c '^ok$' "$work/asking.out")" -ge $(($1 + 20)) ]; }
  answered=0
  wait_until 60 answered_since "$answered" || fail "the member's requests were not answered before the restart"
  answered=$(grep -c '^ok$' "$work/asking.out")
  in_ct systemctl restart vorka-vpnd.service || fail "systemctl restart vorka-vpnd"
  wait_until 60 answered_since "$answered" || fail "the member's requests were not answered after the restart"
  answered=$(grep -c '^ok$' "$work/asking.out")
  in_ct dpkg -i /root/vorka.deb >"$work/dpkg-again.log" 2>&1 || fail "dpkg -i again: $(tail -3 "$work/dpkg-again.log")"
  wait_until 60 answered_since "$answered" || fail "the member's requests were not answered after the reinstall"
  in_ct touch /tmp/asking-stop
  wait "$asker"
  in_ct rm -f /tmp/asking-stop
  local asked unanswered
  asked=$(wc -l <"$work/asking.out")
  unanswered=$(grep -vc '^ok$' "$work/asking.out")
  note "$asked requests, $unanswered unanswered"
  [ "$unanswered" = 0 ] || fail "$unanswered of $asked requests went unanswered: $(grep -v '^ok$' "$work/asking.out" | sort | uniq -c | head -5 | tr '\n' '|')"
}
