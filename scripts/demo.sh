#!/usr/bin/env bash
# Shows the bot at work: starts the chat-service simulator in its demo mode (it confirms the
# QR login by itself and lets friends write every few seconds) and runs build/tarnwick
# against it, with a fresh copy of demo/word.ini as its rule file.
#
#   bash scripts/demo.sh                 with a display: the window; close it to end
#                                        without one: a short run without a window
#                                        (tarnwick --headless), then a transcript of what
#                                        the bot answered
#   bash scripts/demo.sh --screenshots DIR   (scripts/screenshots.sh) PNGs of both windows
#
# TARNWICK_BUILD_DIR (default build) names the build folder; TARNWICK_DEMO_SECONDS (default
# 30) the length of the run without a window. TARNWICK_DEMO_ONEBOT=1 runs the bot over the
# simulator's OneBot v11 endpoint instead of the web-client protocol ("显二维码" connects).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${TARNWICK_BUILD_DIR:-build}
seconds=${TARNWICK_DEMO_SECONDS:-30}
shots=
if [[ "${1:-}" == "--screenshots" ]]; then
  shots=${2:?usage: demo.sh --screenshots DIR}
  mkdir -p "$shots"
  shots=$(cd "$shots" && pwd)
fi

if [[ ! -x "$build/tarnwick" || ! -x "$build/tarnwick-sim" ]]; then
  echo "demo: $build/tarnwick and $build/tarnwick-sim are not built yet; run: bash scripts/run.sh" >&2
  exit 1
fi

work=$(mktemp -d)
sim_pid=
cleanup() {
  if [[ -n "$sim_pid" ]]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
# Stopped from outside (Ctrl+C, a logout's SIGTERM): what was answered so far, then the end.
http_port=
interrupted() {
  if [[ -n "$http_port" ]]; then
    echo
    echo "demo: stopped; the bot answered:"
    transcript || true
  fi
  exit 130
}
trap interrupted INT TERM

mkdir -p "$work/home"
cp demo/word.ini "$work/home/word.ini"

onebot=
onebot_flags=()
if [[ "${TARNWICK_DEMO_ONEBOT:-0}" == 1 ]]; then onebot=1 onebot_flags=(--onebot-port 0); fi
"$build/tarnwick-sim" --demo --http-port 0 --https-port 0 --ca-out "$work/ca.pem" \
  "${onebot_flags[@]}" >"$work/sim.out" 2>"$work/sim.log" &
sim_pid=$!
ready=
for _ in $(seq 150); do
  ready=$(grep -m1 '^TARNWICK_SIM_READY ' "$work/sim.out" || true)
  [[ -n "$ready" ]] && break
  kill -0 "$sim_pid" 2>/dev/null || break
  sleep 0.1
done
if [[ -z "$ready" ]]; then
  echo "demo: the simulator did not start:" >&2
  cat "$work/sim.log" >&2
  exit 1
fi
http_port=$(sed -E 's/.* http=([0-9]+).*/\1/' <<<"$ready")
https_port=$(sed -E 's/.* https=([0-9]+).*/\1/' <<<"$ready")
ca_file=$(sed -E 's/.* ca=(.*)$/\1/' <<<"$ready")

export TARNWICK_LOGIN_HOST=127.0.0.1 TARNWICK_API_HOST=127.0.0.1 TARNWICK_CHANNEL_HOST=127.0.0.1
export TARNWICK_WEBCLIENT_HOST=127.0.0.1 TARNWICK_LINK_HOST=127.0.0.1
export TARNWICK_HTTP_PORT=$http_port TARNWICK_HTTPS_PORT=$https_port TARNWICK_CA_FILE=$ca_file
export TARNWICK_HOME=$work/home
if [[ -n "$onebot" ]]; then
  export TARNWICK_ONEBOT_URL="ws://127.0.0.1:$(sed -E 's/.* onebot=([0-9]+).*/\1/' <<<"$ready")/"
fi

# What the friends wrote and what the bot answered, from the simulator's log.
transcript() {
  curl -s --max-time 5 "http://127.0.0.1:$http_port/sim/log" | python3 -c '
import json, sys
entries = json.load(sys.stdin).get("messages", [])
for e in entries:
    who = "friend %s ->" % e["friend"] if e["direction"] == "in" else "bot    -> %s:" % e["friend"]
    print("  %s %s" % (who, e["text"]))
print("  (%d messages)" % len(entries))
'
}

if [[ -n "$shots" ]]; then
  # Fixed screen, no desktop: the same pictures on every machine.
  export TARNWICK_SCREENSHOTS=$work/shots TARNWICK_NO_DESKTOP_OPEN=1
  mkdir -p "$TARNWICK_SCREENSHOTS"
  timeout 120 xvfb-run -a -s "-screen 0 1280x1024x24" "$build/tarnwick"
  cp "$work/shots/main-window.png" "$work/shots/keyword-window.png" "$shots/"
  echo "screenshots: $shots/main-window.png $shots/keyword-window.png"
  exit 0
fi

if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
  echo "demo: press 显二维码; the simulator confirms the login after a few seconds, then its"
  echo "      friends write every few seconds. The phone page: http://127.0.0.1:$http_port/sim/phone"
  echo "      Close the window to end the bot and the simulator."
  "$build/tarnwick" || echo "demo: the bot ended with code $?"
  echo "demo: the bot answered:"
  transcript
  exit 0
fi

echo "demo: there is no display, so the bot runs for $seconds s without a window"
echo "      (tarnwick --headless) and prints what its window would show. It logs in at once;"
echo "      the simulator confirms the QR code by itself after a few seconds, then its friends"
echo "      write every few seconds. To chat with the bot yourself, open the phone page:"
echo "      http://127.0.0.1:$http_port/sim/phone"
echo "      The line 'would open tencent://groupwpa/...' is the maker's QQ group link, which the"
echo "      window hands to the desktop at every start; without a desktop it is only printed."
echo
# SIGTERM at the end; the bot stops within a second.
timeout -s TERM "$seconds" "$build/tarnwick" --headless || true
echo
echo "demo: in $seconds s the bot answered:"
transcript
