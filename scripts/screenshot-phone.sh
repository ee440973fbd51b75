#!/usr/bin/env bash
# Takes docs/phone.png: the simulator's phone page with a logged-in bot and a short chat.
# Needs build/tarnwick-sim (or TARNWICK_SIM=path), python3 and chromium
# (scripts/install-deps.sh --docs installs it). Talks to 127.0.0.1 only.
set -euo pipefail
cd "$(dirname "$0")/.."
sim=${TARNWICK_SIM:-${TARNWICK_BUILD_DIR:-build}/tarnwick-sim}
out=${1:-docs/phone.png}
[[ -x "$sim" ]] || { echo "no simulator at $sim (build it first)" >&2; exit 1; }
command -v chromium >/dev/null || { echo "chromium is missing: bash scripts/install-deps.sh --docs" >&2; exit 1; }

work=$(mktemp -d)
sim_pid=
cleanup() {
  [[ -n "$sim_pid" ]] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

"$sim" --seed 7 --poll-hold-ms 2000 --ca-out "$work/ca.pem" >"$work/ready" 2>"$work/sim.log" &
sim_pid=$!
for _ in $(seq 100); do grep -q TARNWICK_SIM_READY "$work/ready" && break; sleep 0.05; done
port=$(sed -n 's/.*http=\([0-9]*\).*/\1/p' "$work/ready")
[[ -n "$port" ]] || { echo "simulator did not start" >&2; cat "$work/sim.log" >&2; exit 1; }

# Plays a logged-in bot for the picture: login, then a friend's messages and the replies.
python3 - "$port" <<'PY'
import http.cookiejar, json, sys, time, urllib.parse, urllib.request
port = sys.argv[1]
base = f"http://127.0.0.1:{port}"
jar = http.cookiejar.CookieJar()
class NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args): return None
web = urllib.request.build_opener(urllib.request.HTTPCookieProcessor(jar), NoRedirect)
def get(path):
    try: return web.open(base + path).read().decode(errors="replace")
    except urllib.error.HTTPError as e: return e.read().decode(errors="replace")
def post_r(path, obj):
    body = "r=" + urllib.parse.quote(json.dumps(obj, ensure_ascii=False, separators=(",", ":")))
    return web.open(base + path, body.encode()).read().decode()
def control(path, obj=None):
    data = None if obj is None else json.dumps(obj).encode()
    req = urllib.request.Request(base + path, data, {"Content-Type": "application/json"})
    return json.loads(urllib.request.urlopen(req).read())
def hash33(s):
    units = s.encode("utf-16-le")
    e = 0
    for i in range(0, len(units), 2):
        e = (e * 33 + int.from_bytes(units[i:i + 2], "little")) % 2**32
    return e & 0x7fffffff
get("/ptqrshow?appid=501004106&t=0.5")
qrsig = next(c.value for c in jar if c.name == "qrsig")
control("/sim/scan", {}); control("/sim/confirm", {})
cb = get(f"/ptqrlogin?aid=501004106&ptqrtoken={hash33(qrsig)}")
link = cb.split("ptuiCB('0','0','")[1].split("'")[0]
get(link[len(base):])
ptwebqq = next(c.value for c in jar if c.name == "ptwebqq")
get(f"/api/getvfwebqq?ptwebqq={ptwebqq}")
l2 = json.loads(post_r("/channel/login2", {"ptwebqq": ptwebqq, "clientid": 53999199, "psessionid": "", "status": "online"}))
psid = l2["result"]["psessionid"]
friend = control("/sim/friends")["friends"][0]["uin"]
chat = [("你好", "你好！我是自动回复机器人，有事请留言。"),
        ("时间", "现在时间：" + time.strftime("%H:%M:%S")),
        ("今天天气怎么样？", "抱歉，我还不认识这个命令。发送 help 查看我会的命令。")]
for i, (ask, answer) in enumerate(chat):
    control("/sim/message", {"from": friend, "text": ask})
    post_r("/channel/poll2", {"ptwebqq": ptwebqq, "clientid": 53999199, "psessionid": psid, "key": ""})
    content = json.dumps([answer, ["font", {"name": "宋体", "size": 10, "style": [0, 0, 0], "color": "000000"}]], ensure_ascii=False, separators=(",", ":"))
    r = post_r("/channel/send_buddy_msg2", {"to": friend, "content": content, "face": 0, "clientid": 53999199, "msg_id": 12340001 + i, "psessionid": psid})
    assert "100100" in r, r
PY

profile=$(mktemp -d -p "$work")
chromium --headless --no-sandbox --disable-gpu --disable-background-networking --no-first-run \
  --disable-component-update --disable-sync --hide-scrollbars --user-data-dir="$profile" \
  --window-size=420,820 --virtual-time-budget=4000 --screenshot="$work/phone.png" \
  "http://127.0.0.1:$port/sim/phone?poll=short" >"$work/chromium.log" 2>&1 || { cat "$work/chromium.log" >&2; exit 1; }
mkdir -p "$(dirname "$out")"
cp "$work/phone.png" "$out"
echo "wrote $out"
