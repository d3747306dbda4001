#!/usr/bin/env bash
# The proxy tour in its five runs, screenshots in one folder (the argument, or a new temporary one):
#   sign-in     lanyu --tour proxy (the demo proxy asks for its password; the account is typed)
#   cancel      --proxy demo, and the dialog's Cancel: the request takes its failure path
#   https       --portal-https: the proxy's 407 answers the CONNECT; the same sign-in opens the tunnel
#   pac         lanyu --tour proxy --pac demo (a proxy script names the demo proxy)
#   pac-loop    --pac demo-loop (a script that never ends: the request goes direct after its deadline)
# Each run prints the demo proxy's record at its end.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
lanyu="${LANYU:-$root/build/app/lanyu}"
out="${1:-$(mktemp -d /tmp/lanyu-proxy-tour-XXXXXX)}"
guide='drag class=UIScrollView -200 0 -800 0; drag class=UIScrollView -200 0 -800 0; drag class=UIScrollView -120 0 -800 0; settle'
run() {
  local name="$1"; shift
  echo "== $name"
  "$lanyu" --portal-port 0 --network wifi --home "$out/$name/home" --screenshots "$out/$name" "$@" \
    | grep -E '^lanyu: |^  (GET|POST|CONNECT) '
}
run sign-in --tour proxy
run cancel --proxy demo --steps "wait 2; screenshot 01-proxy-sign-in; tap text=\"Cancel\"; settle; $guide; print; screenshot 02-cancelled"
run https --tour proxy --portal-https
run pac --tour proxy --pac demo
run pac-loop --pac demo-loop --steps "$guide; print; screenshot 01-direct-after-the-deadline"
echo "proxy tour: screenshots in $out"
