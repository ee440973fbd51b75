// /sim/onebot/...: the OneBot endpoint's settings, faults, hand-made frames, message events
// of groups and friends, the sends into groups and counts.
// The access token is write-only here: answers only say whether one is set.

#include <charconv>
#include <nlohmann/json.hpp>
#include <vector>

#include "sim/control_json.h"
#include "sim/onebot_frames.h"
#include "sim/onebot_group_calls.h"
#include "sim/onebot_server.h"
#include "sim/server_context.h"
#include "sim/wire_text.h"

namespace tarnwick::sim {
namespace {

using httplib::Request;
using httplib::Response;
using nlohmann::json;

// Upper bounds for members of control request bodies. Values past them are rejected with 400
// before any state changes.
constexpr int kMaxFaultCount = 1000000;
constexpr int kMaxGarbageCount = 1000;
constexpr int kMaxDelayMs = 600000;
constexpr int kMaxFillerBytes = 64 << 20;
// Only the first occurrence of this mark in a frame text is replaced.
constexpr std::string_view kFillerMark = "{filler}";
// The longest wait for group sends.
constexpr int kMaxGroupSendWaitMs = 60000;

// Reports only whether a token is set, never the token itself.
json config_json(const OneBotConfig& c) {
  return {{"ok", true},
          {"format", message_format_name(c.format)},
          {"token_set", !c.token.empty()},
          {"heartbeat_ms", c.heartbeat_ms}};
}

// A whole number member within [min, max]; `fallback` when absent; nullopt when bad.
std::optional<int> int_member(const json& body, const char* name, int fallback, int min, int max) {
  // The fallback is returned without a range check. Non-integers such as 5.0 or "5" fail, and so
  // does an integer outside [min, max]; {"count":0} with min 1 gives nullopt.
  if (!body.contains(name)) return fallback;
  const json& v = body[name];
  if (!v.is_number_integer() || v.get<std::int64_t>() < min || v.get<std::int64_t>() > max)
    return std::nullopt;
  return static_cast<int>(v.get<std::int64_t>());
}

void set_onebot_config(ServerContext& ctx, const Request& req, Response& res) {
  auto body = control_body(req);
  if (!body) return control_fail(res, 400, "body must be a JSON object");
  // Editing starts from the current config, so members that are absent keep their values. Every
  // member is checked before set_config, so one bad member changes nothing.
  OneBotConfig c = ctx.onebot_state->config();
  if (body->contains("format")) {
    const json& v = (*body)["format"];
    auto format = v.is_string() ? message_format_from_name(v.get<std::string>()) : std::nullopt;
    if (!format) return control_fail(res, 400, "format must be array or string");
    c.format = *format;
  }
  if (body->contains("token")) {
    const json& v = (*body)["token"];
    // The token goes into an Authorization header when dialling out, where a line break would
    // split the header.
    if (!v.is_string() || v.get<std::string>().find_first_of("\r\n") != std::string::npos)
      return control_fail(res, 400, "token must be a text of one line");
    c.token = v.get<std::string>();
  }
  auto heartbeat = int_member(*body, "heartbeat_ms", c.heartbeat_ms, 0, kMaxHeartbeatMs);
  if (!heartbeat)
    return control_fail(res, 400, "heartbeat_ms must be 0 to " + std::to_string(kMaxHeartbeatMs));
  c.heartbeat_ms = *heartbeat;
  ctx.onebot_state->set_config(c);
  // Called after set_config, so the server sees the new settings.
  ctx.onebot->settings_changed();
  control_reply(res, config_json(ctx.onebot_state->config()));
}

void dial(ServerContext& ctx, const Request& req, Response& res) {
  auto body = control_body(req);
  if (!body) return control_fail(res, 400, "body must be a JSON object");
  // Port defaults to 0 when absent.
  auto port = int_member(*body, "port", 0, 0, 65535);
  if (!port) return control_fail(res, 400, "port must be 0 to 65535");
  std::string roles = body->value("roles", std::string("universal"));
  if (roles != "universal" && roles != "split")
    return control_fail(res, 400, "roles must be universal or split");
  std::uint64_t self_id = 0;
  if (body->contains("self_id")) {
    const json& v = (*body)["self_id"];
    // Only a non-negative JSON integer is accepted. 0 or an absent member means the dialler uses
    // the simulated account's number instead.
    if (!v.is_number_unsigned()) return control_fail(res, 400, "self_id must be an account");
    self_id = v.get<std::uint64_t>();
  }
  std::size_t attempts = ctx.onebot->dial(*port, roles == "split", self_id);
  control_reply(res, {{"ok", true}, {"earlier_attempts", attempts}});
}

void add_onebot_fault(ServerContext& ctx, const Request& req, Response& res) {
  auto body = control_body(req);
  if (!body) return control_fail(res, 400, "body must be a JSON object");
  std::string kind = body->value("kind", std::string());
  // The limits depend on kind. All three numbers are checked even for kinds that ignore them, so a
  // bad delay_ms fails a "drop" request too.
  auto count = int_member(*body, "count", kind == "garbage" ? kGarbageKinds : 1, 1,
                          kind == "garbage" ? kMaxGarbageCount : kMaxFaultCount);
  auto delay = int_member(*body, "delay_ms", 0, 0, kMaxDelayMs);
  auto retcode = int_member(*body, "retcode", kObRefused, INT32_MIN, INT32_MAX);
  if (!count) return control_fail(res, 400, "count is out of range");
  if (!delay) return control_fail(res, 400, "delay_ms must be 0 to 600000");
  // Both 0 and 1 are refused as the retcode.
  if (!retcode || *retcode == 0 || *retcode == 1)
    return control_fail(res, 400, "retcode must be a number other than 0 and 1");
  json out = {{"ok", true}};
  // An empty or unknown kind reaches the final else only after the numeric checks.
  if (kind == "refuse") {
    ctx.onebot_state->add_refusals(*count);
  } else if (kind == "drop") {
    out["connections"] = ctx.onebot->drop_all();
  } else if (kind == "stop_heartbeats") {
    ctx.onebot_state->stop_heartbeats();
  } else if (kind == "garbage") {
    out["connections"] = ctx.onebot->send_garbage(*count);
  } else if (kind == "release") {
    out["released"] = ctx.onebot->release_held();
  } else if (kind == "slow" || kind == "fail" || kind == "hold") {
    // A single fault entry carries the whole count as `remaining`.
    ApiFault f;
    f.kind = kind == "slow"   ? ApiFault::Kind::slow
             : kind == "fail" ? ApiFault::Kind::fail
                              : ApiFault::Kind::hold;
    f.remaining = *count;
    f.delay_ms = *delay;
    f.retcode = *retcode;
    ctx.onebot_state->add_api_fault(f);
  } else {
    return control_fail(
        res, 400,
        "kind must be refuse, drop, stop_heartbeats, garbage, slow, fail, hold or release");
  }
  control_reply(res, out);
}

void event(ServerContext& ctx, const Request& req, Response& res) {
  auto body = control_body(req);
  if (!body || !body->contains("frame"))
    return control_fail(res, 400, "body must be {\"frame\": ...}");
  const json& frame = (*body)["frame"];
  // A string frame is sent exactly as given. Any other JSON is serialized first.
  std::string text = frame.is_string() ? frame.get<std::string>() : frame_text(frame);
  // Frames larger than a control request may be: "{filler}" in the text stands for that
  // many bytes of "x".
  auto filler = int_member(*body, "filler_bytes", 0, 0, kMaxFillerBytes);
  if (!filler) return control_fail(res, 400, "filler_bytes must be 0 to 67108864");
  // With filler_bytes 0 the mark stays in the text as it is. Example: "{\"a\":\"{filler}\"}" with
  // filler_bytes 3 becomes "{\"a\":\"xxx\"}".
  if (std::size_t at = text.find(kFillerMark); *filler > 0 && at != std::string::npos) {
    text.replace(at, kFillerMark.size(), static_cast<std::size_t>(*filler), 'x');
  }
  control_reply(res, json{{"ok", true}, {"connections", ctx.onebot->send_raw(text)}});
}

constexpr int kMaxBurst = 100000;

// A text member; `fallback` when absent, nullopt when not a text.
std::optional<std::string> text_member(const json& body, const char* name,
                                       const std::string& fallback) {
  auto it = body.find(name);
  if (it == body.end()) return fallback;
  if (!it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Absent, negative or non-integer members give 0, which callers reject as a missing account.
std::uint64_t account_member(const json& body, const char* name) {
  auto it = body.find(name);
  if (it == body.end() || !it->is_number_unsigned()) return 0;
  return it->get<std::uint64_t>();
}

// One message's events, `count` of them (each its own id), in the endpoint's format, added
// to `frames`: {"type":"group"|"private","group_id","user_id","text",
// "mention":"none|first|middle|last","mention_qq"?,"anonymous"?,"count"?}. "" or what is
// wrong with it.
std::string add_message_frames(ServerContext& ctx, const json& body,
                               std::vector<std::string>& frames) {
  if (!body.is_object()) return "a message must be a JSON object";
  const std::optional<std::string> type = text_member(body, "type", "group");
  const std::optional<std::string> mention = text_member(body, "mention", "none");
  const std::optional<std::string> mention_qq = text_member(body, "mention_qq", "");
  const auto anonymous = body.find("anonymous");
  if (!type || !mention || !mention_qq || (anonymous != body.end() && !anonymous->is_boolean()))
    return "type, mention and mention_qq are texts, anonymous true/false";
  auto count = int_member(body, "count", 1, 1, kMaxBurst);
  // The limit counts frames already added by earlier messages of the same request. Two messages of
  // count 60000 each fail on the second one.
  if (!count || frames.size() + static_cast<std::size_t>(*count) > kMaxBurst)
    return "count must be 1 to 100000, in all";
  // An absent text becomes null and is rejected below.
  const json text = body.value("text", json());
  if (!text.is_string()) return "text must be a text";
  const std::uint64_t user_id = account_member(body, "user_id");
  if (user_id == 0) return "user_id must be a positive number";
  const std::uint64_t self_id = ctx.state.account().uin;
  const MessageFormat format = ctx.onebot_state->config().format;
  // Private messages ignore the mention and anonymous members, although those were checked above.
  if (*type == "private") {
    for (int k = 0; k < *count; ++k) {
      IncomingMessage m;
      // Each frame takes a new id. Ids taken for earlier messages stay used even when a later
      // message fails and nothing is sent.
      m.msg_id = static_cast<std::uint64_t>(ctx.onebot_state->next_message_id());
      m.from_uin = user_id;
      m.time_s = unix_time_ms() / 1000;
      m.text = text.get<std::string>();
      frames.push_back(frame_text(private_message_event(m, "", self_id, format)));
    }
    return {};
  }
  // Any other type is rejected only here, after the private branch.
  if (*type != "group") return "type must be group or private";
  GroupEventSpec spec;
  spec.group_id = account_member(body, "group_id");
  if (spec.group_id == 0) return "group_id must be a positive number";
  spec.user_id = user_id;
  spec.text = text.get<std::string>();
  // mention is checked only for group messages.
  auto place = mention_place_from_name(*mention);
  if (!place) return "mention must be none, first, middle or last";
  spec.mention = *place;
  spec.mention_qq = *mention_qq;
  spec.anonymous = anonymous != body.end() && anonymous->get<bool>();
  for (int k = 0; k < *count; ++k) {
    frames.push_back(frame_text(
        group_message_event(spec, ctx.onebot_state->next_message_id(), self_id, format)));
  }
  return {};
}

// One message (see add_message_frames) or {"messages":[...]} of them: all their events back
// to back, in order, to every connection that carries events.
void onebot_message(ServerContext& ctx, const Request& req, Response& res) {
  auto body = control_body(req);
  if (!body) return control_fail(res, 400, "body must be a JSON object");
  std::vector<std::string> frames;
  const auto list = body->find("messages");
  if (list != body->end() && !list->is_array())
    return control_fail(res, 400, "messages must be a list");
  // When "messages" is present, other top-level members are ignored; otherwise the body itself is
  // the single message. An empty list sends no frames.
  for (const json& one : list != body->end() ? *list : json::array({*body})) {
    const std::string error = add_message_frames(ctx, one, frames);
    // The first bad message fails the whole request before anything is sent.
    if (!error.empty()) return control_fail(res, 400, error);
  }
  // All frames go out in one call, in list order.
  control_reply(res, json{{"ok", true}, {"connections", ctx.onebot->send_raw(frames)}});
}

// ?since=N&wait_ms=W: the sends into groups from number N on; when there are none yet, the
// answer waits up to W ms for the first.
void group_sends(ServerContext& ctx, const Request& req, Response& res) {
  std::size_t since = 0;
  if (req.has_param("since")) {
    const std::string text = req.get_param_value("since");
    // from_chars rejects a sign, an empty value and trailing characters, so "-1", "" and "5x" all
    // get 400.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), since);
    if (ec != std::errc() || end != text.data() + text.size())
      return control_fail(res, 400, "since must be a whole number");
  }
  int wait_ms = 0;
  if (req.has_param("wait_ms")) {
    const std::string text = req.get_param_value("wait_ms");
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), wait_ms);
    // Values that overflow int fail through ec, as do those outside 0..60000.
    if (ec != std::errc() || end != text.data() + text.size() || wait_ms < 0 ||
        wait_ms > kMaxGroupSendWaitMs)
      return control_fail(res, 400, "wait_ms must be 0 to 60000");
  }
  json sends = json::array();
  for (const GroupSend& s :
       ctx.onebot_state->groups().sends(since, std::chrono::milliseconds(wait_ms))) {
    sends.push_back({{"group_id", s.group_id},
                     {"at", s.at},
                     {"text", s.text},
                     {"message", s.message},
                     {"message_id", s.message_id}});
  }
  control_reply(res, json{{"ok", true}, {"sends", std::move(sends)}});
}

void get_onebot_state(ServerContext& ctx, const Request&, Response& res) {
  OneBotCounts c = ctx.onebot_state->counts();
  json calls = json::object();
  // Per-action call counts become a JSON object keyed by action name.
  for (const auto& [action, n] : c.api_calls) calls[action] = n;
  control_reply(res, json{{"ok", true},
                          {"connections", ctx.onebot->connections()},
                          {"handshakes", c.handshakes},
                          {"peer_closes", c.peer_closes},
                          {"refused", c.refused},
                          {"authorized_last", c.authorized_last},
                          {"token_source_last", token_source_name(c.token_source_last)},
                          {"api_calls", calls},
                          {"port", ctx.onebot->port()},
                          {"tls_port", ctx.onebot->tls_port()}});
}

}  // namespace

void add_onebot_control_routes(httplib::Server& server, ServerContext& ctx) {
  // Wraps a plain handler so it gets the context. ctx is captured by reference and must outlive
  // the server.
  auto bind = [&ctx](void (*fn)(ServerContext&, const Request&, Response&)) {
    return [&ctx, fn](const Request& req, Response& res) { fn(ctx, req, res); };
  };
  server.Get("/sim/onebot/config", [&ctx](const Request&, Response& res) {
    control_reply(res, config_json(ctx.onebot_state->config()));
  });
  server.Post("/sim/onebot/config", bind(set_onebot_config));
  server.Post("/sim/onebot/fault", bind(add_onebot_fault));
  server.Post("/sim/onebot/dial", bind(dial));
  server.Post("/sim/onebot/event", bind(event));
  server.Get("/sim/onebot/state", bind(get_onebot_state));
  server.Post("/sim/onebot/message", bind(onebot_message));
  server.Get("/sim/onebot/group_sends", bind(group_sends));
}

}  // namespace tarnwick::sim
