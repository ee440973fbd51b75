#!/usr/bin/env bash
# Takes docs/phone.png: the simulator's phone page after the bot (build/tarnwick, with the
# demo rules) has logged in and answered a friend's three messages. Needs build/, python3,
# xvfb-run and chromium (scripts/install-deps.sh --docs installs it). Talks to 127.0.0.1 only.
set -euo pipefail
cd "$(dirname "$0")/.."
sim=${TARNWICK_SIM:-${TARNWICK_BUILD_DIR:-build}/tarnwick-sim}
bot=${TARNWICK_BOT:-${TARNWICK_BUILD_DIR:-build}/tarnwick}
out=${1:-docs/phone.png}
[[ -x "$sim" && -x "$bot" ]] || { echo "no $sim or $bot (build them first)" >&2; exit 1; }
command -v chromium >/dev/null || { echo "chromium is missing: bash scripts/install-deps.sh --docs" >&2; exit 1; }

work=$(mktemp -d)
sim_pid=
bot_pid=
cleanup() {
  [[ -n "$bot_pid" ]] && kill "$bot_pid" 2>/dev/null && wait "$bot_pid" 2>/dev/null || true
  [[ -n "$sim_pid" ]] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

"$sim" --seed 7 --poll-hold-ms 2000 --ca-out "$work/ca.pem" >"$work/ready" 2>"$work/sim.log" &
sim_pid=$!
for _ in $(seq 100); do grep -q TARNWICK_SIM_READY "$work/ready" && break; sleep 0.05; done
port=$(sed -n 's/.*http=\([0-9]*\).*/\1/p' "$work/ready")
[[ -n "$port" ]] || { echo "simulator did not start" >&2; cat "$work/sim.log" >&2; exit 1; }

# The real bot logs in (it presses 显二维码 itself, on a virtual display) with the demo
# rules; the phone confirms the login and a friend writes three messages.
mkdir -p "$work/home"
cp demo/word.ini "$work/home/word.ini"
ca=$(sed -n 's/.* ca=\(.*\)$/\1/p' "$work/ready")
https_port=$(sed -n 's/.*https=\([0-9]*\).*/\1/p' "$work/ready")
TARNWICK_LOGIN_HOST=127.0.0.1 TARNWICK_API_HOST=127.0.0.1 TARNWICK_CHANNEL_HOST=127.0.0.1 \
TARNWICK_WEBCLIENT_HOST=127.0.0.1 TARNWICK_LINK_HOST=127.0.0.1 TARNWICK_HTTP_PORT=$port \
TARNWICK_HTTPS_PORT=$https_port TARNWICK_CA_FILE=$ca TARNWICK_HOME=$work/home \
TARNWICK_AUTOSTART=1 TARNWICK_NO_DESKTOP_OPEN=1 \
  xvfb-run -a -s "-screen 0 1024x768x24" "$bot" >"$work/bot.log" 2>&1 &
bot_pid=$!

python3 - "$port" <<'PY'
import json, sys, time, urllib.request
base = f"http://127.0.0.1:{sys.argv[1]}"
def control(path, obj=None):
    data = None if obj is None else json.dumps(obj).encode()
    req = urllib.request.Request(base + path, data, {"Content-Type": "application/json"})
    try:
        return json.loads(urllib.request.urlopen(req, timeout=70).read())
    except urllib.error.HTTPError as e:
        return json.loads(e.read())
def wait_for(what, test, seconds=30):
    end = time.time() + seconds
    while time.time() < end:
        if test():
            return
        time.sleep(0.1)
    sys.exit(f"screenshot-phone: the bot did not {what}")
login = lambda: control("/sim/state").get("login") or {}
wait_for("fetch a QR code", lambda: login().get("state") == "waiting")
control("/sim/scan", {}); control("/sim/confirm", {})
wait_for("log in", lambda: control("/sim/state")["session"]["channel_login"])
friend = control("/sim/friends")["friends"][0]["uin"]
seq = 0
for text in ["你好", "时间", "今天天气怎么样？"]:
    control("/sim/message", {"from": friend, "text": text})
    sent = control(f"/sim/sent?since={seq}&wait_ms=20000")["messages"]
    if not sent:
        sys.exit("screenshot-phone: the bot did not answer " + text)
    seq = sent[-1]["seq"]
PY

profile=$(mktemp -d -p "$work")
chromium --headless --no-sandbox --disable-gpu --disable-background-networking --no-first-run \
  --disable-component-update --disable-sync --hide-scrollbars --user-data-dir="$profile" \
  --window-size=420,820 --virtual-time-budget=4000 --screenshot="$work/phone.png" \
  "http://127.0.0.1:$port/sim/phone?poll=short" >"$work/chromium.log" 2>&1 || { cat "$work/chromium.log" >&2; exit 1; }
mkdir -p "$(dirname "$out")"
cp "$work/phone.png" "$out"
echo "wrote $out"
