/*
 * Implements SimControl over the simulator's HTTP control API. Every method builds an optional
 * JSON body and passes it to call(), which opens a fresh httplib client for that one request.
 * call() turns the answer into either a parsed object or an error text, and each method maps that
 * into an empty-or-reason string, a typed struct, or std::nullopt. The waiting helpers work
 * against a deadline in one of two ways: they poll a state read every 10 or 20 ms, or they repeat
 * the simulator's long-poll with a wait_ms capped at 60000 while advancing a cursor. The only
 * state is the host and port, fixed at construction.
 */
#include "sim_control.h"

#include <httplib.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "sim_process.h"

namespace tarnwick::test {
namespace {

using nlohmann::json;

// The result of one control call; body keeps whatever JSON was parsed even when error is set.
struct Reply {
  json body;
  std::string error;  // empty: ok
};

// A GET ignores body, and a POST without a body sends "{}". The error text is set in three cases:
// no HTTP answer at all, an answer that is not a JSON object, or an object whose "ok" is missing
// or false.
Reply call(const std::string& host, int port, const std::string& method, const std::string& path,
           const json* body = nullptr) {
  httplib::Client client(host, port);
  client.set_connection_timeout(30);  // a loaded machine under a sanitizer can be slow to accept
  client.set_read_timeout(75);        // control waits are capped at a minute
  httplib::Result res = method == "GET" ? client.Get(path)
                                        : client.Post(path, body ? body->dump() : std::string("{}"),
                                                      "application/json");
  Reply reply;
  if (!res) {
    reply.error = "control call " + path + " failed: " + httplib::to_string(res.error());
    return reply;
  }
  // With exceptions turned off, malformed text parses to a discarded value instead of throwing,
  // and is_object() then rejects it.
  reply.body = json::parse(res->body, nullptr, false);
  if (!reply.body.is_object()) {
    reply.error =
        "control call " + path + " gave no JSON (HTTP " + std::to_string(res->status) + ")";
  } else if (!reply.body.value("ok", false)) {
    reply.error = reply.body.value("error", std::string("failed")) + " (HTTP " +
                  std::to_string(res->status) + ")";
  }
  return reply;
}

// Turns a /sim/sent or /sim/log answer into entries. It gives nullopt on a failed call or when
// "messages" is absent. Missing fields default to 0 or empty, and outgoing is true only for
// direction "out".
std::optional<std::vector<SimLogEntry>> entries(const Reply& reply) {
  if (!reply.error.empty() || !reply.body.contains("messages")) return std::nullopt;
  std::vector<SimLogEntry> out;
  for (const json& m : reply.body["messages"]) {
    SimLogEntry e;
    e.seq = m.value("seq", std::uint64_t{0});
    e.time_ms = m.value("time_ms", std::int64_t{0});
    e.outgoing = m.value("direction", std::string()) == "out";
    e.friend_uin = m.value("friend", std::uint64_t{0});
    e.text = m.value("text", std::string());
    e.msg_id = m.value("msg_id", std::uint64_t{0});
    e.transport = m.value("transport", std::string());
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace

SimControl::SimControl(int http_port, std::string host)
    : host_(std::move(host)), port_(http_port) {}
// Delegates with the process's HTTP port and the default host 127.0.0.1.
SimControl::SimControl(const SimProcess& sim) : SimControl(sim.http_port()) {}

// The "login" and "session" parts are optional. A null or missing login leaves has_login false,
// and a missing session leaves its three flags false.
std::optional<SimStatus> SimControl::status() const {
  Reply r = call(host_, port_, "GET", "/sim/state");
  if (!r.error.empty()) return std::nullopt;
  SimStatus s;
  s.uin = r.body.value("uin", std::uint64_t{0});
  s.nick = r.body.value("nick", std::string());
  s.queued = r.body.value("queued", std::size_t{0});
  s.onebot_connections = r.body.value("onebot_connections", std::size_t{0});
  if (r.body["login"].is_object()) {
    const json& l = r.body["login"];
    s.has_login = true;
    s.login_id = l.value("id", std::string());
    s.login_state = l.value("state", std::string());
    s.check_sig_done = l.value("check_sig_done", false);
  }
  if (r.body["session"].is_object()) {
    const json& se = r.body["session"];
    s.session_active = se.value("active", false);
    s.vfwebqq_issued = se.value("vfwebqq_issued", false);
    s.channel_login = se.value("channel_login", false);
  }
  return s;
}

// Returns empty on success. A status read that fails leaves `last` unchanged, so a timed-out wait
// can report e.g. "login never reached waiting (last: no login)".
std::string SimControl::wait_for_login_state(const std::string& state,
                                             std::chrono::milliseconds timeout) const {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string last = "no status";
  while (std::chrono::steady_clock::now() < deadline) {
    if (auto s = status()) {
      if (s->has_login && s->login_state == state) return {};
      last = s->has_login ? s->login_state : "no login";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return "login never reached " + state + " (last: " + last + ")";
}

// Polls every 20 ms. A failed status read just counts as not yet done.
std::string SimControl::wait_for_channel_login(std::chrono::milliseconds timeout) const {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (auto s = status(); s && s->channel_login) return {};
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return "the bot never completed channel login2";
}

// An empty id posts an empty object, leaving "login_id" out of the request.
std::string SimControl::scan(const std::string& login_id) const {
  json body = login_id.empty() ? json::object() : json{{"login_id", login_id}};
  return call(host_, port_, "POST", "/sim/scan", &body).error;
}

std::string SimControl::confirm(const std::string& login_id) const {
  json body = login_id.empty() ? json::object() : json{{"login_id", login_id}};
  return call(host_, port_, "POST", "/sim/confirm", &body).error;
}

std::string SimControl::refuse(const std::string& login_id) const {
  json body = login_id.empty() ? json::object() : json{{"login_id", login_id}};
  return call(host_, port_, "POST", "/sim/refuse", &body).error;
}

// No body, so call() posts "{}".
std::string SimControl::expire_qr() const {
  return call(host_, port_, "POST", "/sim/expire").error;
}

// channel_only is always sent, false included.
std::string SimControl::end_session(bool channel_only) const {
  json body = {{"channel_only", channel_only}};
  return call(host_, port_, "POST", "/sim/end_session", &body).error;
}

// The wait must come first, since a scan before the QR code is fetched fails. The timeout covers
// only that wait; scan and confirm are one call each, and the first error stops the chain.
std::string SimControl::scan_and_confirm(std::chrono::milliseconds timeout) const {
  if (std::string e = wait_for_login_state("waiting", timeout); !e.empty()) return e;
  if (std::string e = scan(); !e.empty()) return e;
  return confirm();
}

// Missing fields default to 0, false or empty.
std::optional<std::vector<SimFriend>> SimControl::friends() const {
  Reply r = call(host_, port_, "GET", "/sim/friends");
  if (!r.error.empty()) return std::nullopt;
  std::vector<SimFriend> out;
  for (const json& f : r.body["friends"]) {
    SimFriend x;
    x.uin = f.value("uin", std::uint64_t{0});
    x.nick = f.value("nick", std::string());
    x.face = f.value("face", 0);
    x.flag = f.value("flag", 0);
    x.vip_level = f.value("vip_level", 0);
    x.is_vip = f.value("is_vip", 0);
    x.online = f.value("online", false);
    x.remark = f.value("remark", std::string());
    out.push_back(std::move(x));
  }
  return out;
}

std::string SimControl::send_friend_message(std::uint64_t from, std::string_view utf8_text) const {
  return send_friend_messages({{from, std::string(utf8_text)}});
}

// Reinterprets the UTF-8 bytes as char with no conversion, so a u8"..." literal reaches the
// simulator unchanged.
std::string SimControl::send_friend_message(std::uint64_t from, std::u8string_view text) const {
  return send_friend_message(
      from, std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
}

// Sends every message in one POST, which is what makes them arrive together in one poll2 answer.
std::string SimControl::send_friend_messages(
    const std::vector<std::pair<std::uint64_t, std::string>>& messages) const {
  json list = json::array();
  for (const auto& [from, text] : messages) list.push_back({{"from", from}, {"text", text}});
  json body = {{"messages", list}};
  return call(host_, port_, "POST", "/sim/message", &body).error;
}

// since and wait_ms go into the query string. wait_ms 0 returns at once with whatever is newer
// than since.
std::optional<std::vector<SimLogEntry>> SimControl::sent_messages(std::uint64_t since,
                                                                  int wait_ms) const {
  return entries(
      call(host_, port_, "GET",
           "/sim/sent?since=" + std::to_string(since) + "&wait_ms=" + std::to_string(wait_ms)));
}

// Collects sent messages until there are at least count. The cursor moves to the highest seq seen,
// so each long-poll asks only for newer ones. The result may hold more than count. A failed call
// or a passed deadline returns nullopt and drops what was already gathered.
std::optional<std::vector<SimLogEntry>> SimControl::wait_for_sent(std::size_t count,
                                                                  std::chrono::milliseconds timeout,
                                                                  std::uint64_t since) const {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  std::vector<SimLogEntry> seen;
  std::uint64_t cursor = since;
  while (seen.size() < count) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    // Each wait is the time left, capped at 60000 ms, the simulator's maximum. With a 90 s
    // timeout, the first call waits up to 60000 ms and a later one waits about the remaining
    // 30000.
    auto batch = sent_messages(cursor, static_cast<int>(std::min<long long>(left.count(), 60000)));
    if (!batch) return std::nullopt;
    for (SimLogEntry& e : *batch) {
      cursor = std::max(cursor, e.seq);
      seen.push_back(std::move(e));
    }
  }
  return seen;
}

std::optional<std::vector<SimLogEntry>> SimControl::conversation(std::uint64_t since,
                                                                 int wait_ms) const {
  return entries(
      call(host_, port_, "GET",
           "/sim/log?since=" + std::to_string(since) + "&wait_ms=" + std::to_string(wait_ms)));
}

// count and delay_ms are always sent, even when delay_ms is 0.
std::string SimControl::inject_fault(const std::string& path, const std::string& kind, int count,
                                     int delay_ms) const {
  json body = {{"path", path}, {"kind", kind}, {"count", count}, {"delay_ms", delay_ms}};
  return call(host_, port_, "POST", "/sim/fault", &body).error;
}

// Every key under "counts" becomes a map entry. A reply without "counts" gives an empty map rather
// than nullopt.
std::optional<std::map<std::string, std::uint64_t>> SimControl::request_counts() const {
  Reply r = call(host_, port_, "GET", "/sim/requests");
  if (!r.error.empty()) return std::nullopt;
  std::map<std::string, std::uint64_t> out;
  for (auto it = r.body["counts"].begin(); it != r.body["counts"].end(); ++it)
    out[it.key()] = it.value().get<std::uint64_t>();
  return out;
}

std::uint64_t SimControl::request_count(const std::string& path) const {
  auto counts = request_counts();
  if (!counts) return 0;
  auto it = counts->find(path);
  return it == counts->end() ? 0 : it->second;
}

// Only the members that hold a value go into the body. An all-empty SimSettings posts "{}".
std::string SimControl::configure(const SimSettings& s) const {
  json body = json::object();
  if (s.poll_hold_ms) body["poll_hold_ms"] = *s.poll_hold_ms;
  if (s.qr_lifetime_ms) body["qr_lifetime_ms"] = *s.qr_lifetime_ms;
  if (s.friends) body["friends"] = *s.friends;
  if (s.unicode_escapes) body["unicode_escapes"] = *s.unicode_escapes;
  if (s.check_sig_host) body["check_sig_host"] = *s.check_sig_host;
  if (s.poll_batch) body["poll_batch"] = *s.poll_batch;
  return call(host_, port_, "POST", "/sim/config", &body).error;
}

std::string SimControl::reset() const {
  return call(host_, port_, "POST", "/sim/reset").error;
}

// 0 for an action never called.
std::uint64_t SimOneBotState::api_calls_of(const std::string& action) const {
  auto it = api_calls.find(action);
  return it == api_calls.end() ? 0 : it->second;
}

std::optional<SimOneBotConfig> SimControl::onebot_config() const {
  Reply r = call(host_, port_, "GET", "/sim/onebot/config");
  if (!r.error.empty()) return std::nullopt;
  SimOneBotConfig c;
  c.format = r.body.value("format", std::string());
  c.token_set = r.body.value("token_set", false);
  c.heartbeat_ms = r.body.value("heartbeat_ms", 0);
  return c;
}

std::string SimControl::configure_onebot(const SimOneBotSettings& s) const {
  json body = json::object();
  if (s.format) body["format"] = *s.format;
  if (s.token) body["token"] = *s.token;
  if (s.heartbeat_ms) body["heartbeat_ms"] = *s.heartbeat_ms;
  return call(host_, port_, "POST", "/sim/onebot/config", &body).error;
}

std::optional<SimOneBotState> SimControl::onebot_state() const {
  Reply r = call(host_, port_, "GET", "/sim/onebot/state");
  if (!r.error.empty()) return std::nullopt;
  SimOneBotState s;
  s.connections = r.body.value("connections", std::size_t{0});
  s.handshakes = r.body.value("handshakes", std::uint64_t{0});
  s.peer_closes = r.body.value("peer_closes", std::uint64_t{0});
  s.refused = r.body.value("refused", std::uint64_t{0});
  s.authorized_last = r.body.value("authorized_last", false);
  s.token_source_last = r.body.value("token_source_last", std::string());
  // api_calls is read only when present and an object; otherwise the map stays empty.
  if (r.body.contains("api_calls") && r.body["api_calls"].is_object())
    for (auto it = r.body["api_calls"].begin(); it != r.body["api_calls"].end(); ++it)
      s.api_calls[it.key()] = it.value().get<std::uint64_t>();
  return s;
}

// Compares for equality, so after a drop a test can wait for 0. A count above the target keeps it
// waiting, and it polls every 10 ms.
std::string SimControl::wait_for_onebot_connections(std::size_t count,
                                                    std::chrono::milliseconds timeout) const {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string last = "no state";
  while (std::chrono::steady_clock::now() < deadline) {
    if (auto s = onebot_state()) {
      if (s->connections == count) return {};
      last = std::to_string(s->connections);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return "OneBot connections never became " + std::to_string(count) + " (last: " + last + ")";
}

// Zero fields are left out so that the simulator's defaults apply. The number comes from
// "released" when present, otherwise from "connections", and is 0 when the answer has neither.
std::optional<std::size_t> SimControl::onebot_fault(const SimOneBotFault& f) const {
  json body = {{"kind", f.kind}};
  if (f.count > 0) body["count"] = f.count;
  if (f.delay_ms > 0) body["delay_ms"] = f.delay_ms;
  if (f.retcode != 0) body["retcode"] = f.retcode;
  Reply r = call(host_, port_, "POST", "/sim/onebot/fault", &body);
  if (!r.error.empty()) return std::nullopt;
  if (r.body.contains("released")) return r.body.value("released", std::size_t{0});
  return r.body.value("connections", std::size_t{0});
}

// roles is "split" or "universal". A self_id of 0 is left out of the body.
std::string SimControl::onebot_dial(int port, bool split_roles, std::uint64_t self_id) const {
  json body = {{"port", port}, {"roles", split_roles ? "split" : "universal"}};
  if (self_id != 0) body["self_id"] = self_id;
  return call(host_, port_, "POST", "/sim/onebot/dial", &body).error;
}

std::optional<std::size_t> SimControl::onebot_send_frame(std::string_view utf8_text) const {
  json body = {{"frame", std::string(utf8_text)}};
  Reply r = call(host_, port_, "POST", "/sim/onebot/event", &body);
  if (!r.error.empty()) return std::nullopt;
  return r.body.value("connections", std::size_t{0});
}

// The simulator expands the filler itself, so the control request stays small while the frame it
// sends can be far larger.
std::optional<std::size_t> SimControl::onebot_send_large_frame(std::string_view utf8_text,
                                                               std::size_t filler_bytes) const {
  json body = {{"frame", std::string(utf8_text)}, {"filler_bytes", filler_bytes}};
  Reply r = call(host_, port_, "POST", "/sim/onebot/event", &body);
  if (!r.error.empty()) return std::nullopt;
  return r.body.value("connections", std::size_t{0});
}

// Same byte reinterpretation as send_friend_message's u8 overload.
std::optional<std::size_t> SimControl::onebot_send_frame(std::u8string_view text) const {
  return onebot_send_frame(
      std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
}

namespace {

// group_id and mention_qq are omitted when 0 or empty; every other member is always sent, defaults
// included.
json onebot_message_json(const SimOneBotMessage& m) {
  json body = {{"type", m.type},       {"user_id", m.user_id},     {"text", m.text},
               {"mention", m.mention}, {"anonymous", m.anonymous}, {"count", m.count}};
  if (m.group_id != 0) body["group_id"] = m.group_id;
  if (!m.mention_qq.empty()) body["mention_qq"] = m.mention_qq;
  return body;
}

}  // namespace

std::optional<std::size_t> SimControl::onebot_message(const SimOneBotMessage& m) const {
  return onebot_messages({m});
}

// All events go in one POST, in the vector's order.
std::optional<std::size_t> SimControl::onebot_messages(
    const std::vector<SimOneBotMessage>& messages) const {
  json list = json::array();
  for (const SimOneBotMessage& m : messages) list.push_back(onebot_message_json(m));
  json body = {{"messages", std::move(list)}};
  Reply r = call(host_, port_, "POST", "/sim/onebot/message", &body);
  if (!r.error.empty()) return std::nullopt;
  return r.body.value("connections", std::size_t{0});
}

// Stricter than entries(): a missing or non-array "sends" is a failure.
std::optional<std::vector<SimGroupSend>> SimControl::group_sends(std::size_t since,
                                                                 int wait_ms) const {
  Reply r = call(host_, port_, "GET",
                 "/sim/onebot/group_sends?since=" + std::to_string(since) +
                     "&wait_ms=" + std::to_string(wait_ms));
  if (!r.error.empty() || !r.body.contains("sends") || !r.body["sends"].is_array())
    return std::nullopt;
  std::vector<SimGroupSend> sends;
  for (const json& item : r.body["sends"]) {
    SimGroupSend s;
    s.group_id = item.value("group_id", std::uint64_t{0});
    s.at = item.value("at", std::uint64_t{0});
    s.text = item.value("text", std::string());
    s.message = item.value("message", json());
    sends.push_back(std::move(s));
  }
  return sends;
}

// Group sends are asked for by index rather than by seq, so the next request starts at since +
// seen.size(). With since 3 and two sends already gathered, the next call asks from 5. The result
// may exceed count, and nullopt drops any partial result.
std::optional<std::vector<SimGroupSend>> SimControl::wait_for_group_sends(
    std::size_t count, std::chrono::milliseconds timeout, std::size_t since) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::vector<SimGroupSend> seen;
  while (seen.size() < count) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    auto more = group_sends(since + seen.size(),
                            static_cast<int>(std::min<long long>(left.count(), 60000)));
    if (!more) return std::nullopt;
    seen.insert(seen.end(), more->begin(), more->end());
  }
  return seen;
}

}  // namespace tarnwick::test
