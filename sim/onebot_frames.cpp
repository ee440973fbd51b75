/*
 * Builds and reads the OneBot v11 JSON frames of the simulator's endpoint. Events and answers are
 * built as nlohmann::json objects and turned into wire text by frame_text. Request text goes
 * through parse_api_request, and a request that parses is handed to perform_api_call, which
 * dispatches on the action name and changes SimState or OneBotState only for an accepted send.
 * Every answer, ok or failed, carries back the request's echo when one was read, and garbage_frame
 * cycles through malformed payloads by index.
 */
#include "sim/onebot_frames.h"

#include "sim/cq_code.h"
#include "sim/onebot_group_calls.h"
#include "sim/wire_text.h"

namespace tarnwick::sim {
namespace {

using nlohmann::json;

std::int64_t now_s() {
  // Whole seconds, truncated: 1999 ms gives 1.
  return unix_time_ms() / 1000;
}

// The checks run in a fixed order and the first failure answers: user_id type, message present,
// auto_escape type, message shape, emptiness, then friendship. A message id is drawn only after
// all of them pass, so a refused send uses up no id.
json send_private_msg(const ApiRequest& r, const std::optional<json>& echo, SimState& state,
                      OneBotState& onebot) {
  const json& p = r.params;
  if (!p.contains("user_id") || !p["user_id"].is_number_integer())
    return failed_answer(kObBadRequest, "user_id must be a number", echo);
  if (!p.contains("message")) return failed_answer(kObBadRequest, "message is missing", echo);
  bool auto_escape = false;
  if (p.contains("auto_escape")) {
    if (!p["auto_escape"].is_boolean())
      return failed_answer(kObBadRequest, "auto_escape must be true or false", echo);
    auto_escape = p["auto_escape"].get<bool>();
  }
  // message_segments yields nullopt for a value that is not a message and an empty list for one
  // with nothing in it, and the two get different 1400 answers.
  auto segments = message_segments(p["message"], auto_escape);
  if (!segments) return failed_answer(kObBadRequest, "message is not a message", echo);
  if (segments->empty()) return failed_answer(kObBadRequest, "message is empty", echo);
  // A zero or negative user_id is refused as not a friend before the unsigned read below, so
  // get<std::uint64_t> only ever sees a positive value.
  if (p["user_id"].is_number_integer() && p["user_id"].get<std::int64_t>() <= 0)
    return failed_answer(kObRefused, "not a friend", echo);
  std::uint64_t to = p["user_id"].get<std::uint64_t>();
  if (!state.roster()->by_uin.count(to)) return failed_answer(kObRefused, "not a friend", echo);
  std::int32_t id = onebot.next_message_id();
  // The log keeps the segments decoded to plain text, with the new id widened to 64 bits and the
  // send marked as a OneBot one.
  state.record_sent(to, segments_plain_text(*segments), static_cast<std::uint64_t>(id),
                    Transport::onebot);
  return ok_answer({{"message_id", id}}, echo);
}

}  // namespace

json ok_answer(json data, const std::optional<json>& echo) {
  json out = {{"status", "ok"}, {"retcode", 0}, {"data", std::move(data)}};
  if (echo) out["echo"] = *echo;
  return out;
}

json lifecycle_event(std::uint64_t self_id) {
  return {{"time", now_s()},
          {"self_id", self_id},
          {"post_type", "meta_event"},
          {"meta_event_type", "lifecycle"},
          {"sub_type", "connect"}};
}

json heartbeat_event(std::uint64_t self_id, int interval_ms) {
  return {{"time", now_s()},
          {"self_id", self_id},
          {"post_type", "meta_event"},
          {"meta_event_type", "heartbeat"},
          {"status", {{"online", true}, {"good", true}}},
          {"interval", interval_ms}};
}

json private_message_event(const IncomingMessage& m, const std::string& sender_nick,
                           std::uint64_t self_id, MessageFormat format) {
  // An empty text gives an empty segment array, while raw_message is then the escaped empty text.
  json segments = json::array();
  if (!m.text.empty()) segments.push_back({{"type", "text"}, {"data", {{"text", m.text}}}});
  // The string format sends this same escaped text as message; the array format sends a single
  // text segment holding the unescaped text.
  std::string raw = cq_escape_text(m.text);
  return {{"time", m.time_s},
          {"self_id", self_id},
          {"post_type", "message"},
          {"message_type", "private"},
          {"sub_type", "friend"},
          {"message_id", static_cast<std::int32_t>(m.msg_id)},
          {"user_id", m.from_uin},
          {"message", format == MessageFormat::string ? json(raw) : segments},
          {"raw_message", raw},
          {"font", 0},
          {"sender",
           {{"user_id", m.from_uin}, {"nickname", sender_nick}, {"sex", "unknown"}, {"age", 0}}}};
}

std::string frame_text(const json& frame) {
  return frame.dump(-1, ' ', false, json::error_handler_t::replace);
}

ParsedRequest parse_api_request(std::string_view frame) {
  ParsedRequest out;
  // Parsing without exceptions yields a discarded value for malformed text, which fails is_object.
  // Broken JSON and a non-object top level therefore get the same refusal, with no echo because
  // none could be read.
  json parsed = json::parse(frame, nullptr, false);
  if (!parsed.is_object()) {
    out.refusal = failed_answer(kObBadRequest, "a request is a JSON object", std::nullopt);
    return out;
  }
  std::optional<json> echo;
  // The echo is read before the action is checked, so even a refusal for a missing or non-text
  // action carries it back.
  if (parsed.contains("echo")) echo = parsed["echo"];
  if (!parsed.contains("action") || !parsed["action"].is_string()) {
    out.refusal = failed_answer(kObBadRequest, "action must be a text", echo);
    return out;
  }
  ApiRequest r;
  r.action = parsed["action"].get<std::string>();
  r.echo = echo;
  // A null params counts as absent and leaves the default empty object, so the handlers can call
  // contains on params without checking its type.
  if (parsed.contains("params") && !parsed["params"].is_null()) {
    if (!parsed["params"].is_object()) {
      out.refusal = failed_answer(kObBadRequest, "params must be an object", echo);
      return out;
    }
    r.params = parsed["params"];
  }
  out.request = std::move(r);
  return out;
}

json failed_answer(int retcode, const std::string& why, const std::optional<json>& echo) {
  json out = {{"status", "failed"}, {"retcode", retcode}, {"data", nullptr}, {"message", why}};
  if (echo) out["echo"] = *echo;
  return out;
}

json perform_api_call(const ApiRequest& r, SimState& state, OneBotState& onebot) {
  if (r.action == "get_login_info") {
    Account a = state.account();
    return ok_answer({{"user_id", a.uin}, {"nickname", a.nick}}, r.echo);
  }
  if (r.action == "get_friend_list") {
    json list = json::array();
    for (const Friend& f : state.roster()->friends)
      list.push_back({{"user_id", f.uin}, {"nickname", f.nick}, {"remark", f.remark}});
    return ok_answer(std::move(list), r.echo);
  }
  if (r.action == "send_private_msg") return send_private_msg(r, r.echo, state, onebot);
  if (r.action == "get_group_list") return get_group_list_answer(r, onebot);
  if (r.action == "send_group_msg") return send_group_msg_answer(r, onebot);
  // message_type "group", or no type with a group_id present, means a group send; no type or
  // "private" means a private one; any other text gets 1400. For example,
  // {"group_id":5,"message_type":"private"} takes the private path.
  if (r.action == "send_msg") {
    const auto member = r.params.find("message_type");
    if (member != r.params.end() && !member->is_string())
      return failed_answer(kObBadRequest, "message_type must be private or group", r.echo);
    const std::string type = member != r.params.end() ? member->get<std::string>() : "";
    const bool group = type == "group" || (type.empty() && r.params.contains("group_id"));
    if (group) return send_group_msg_answer(r, onebot);
    if (type.empty() || type == "private") return send_private_msg(r, r.echo, state, onebot);
    return failed_answer(kObBadRequest, "message_type must be private or group", r.echo);
  }
  return failed_answer(kObUnknownAction, "no such action", r.echo);
}

RawFrame garbage_frame(int index, std::uint64_t self_id) {
  // The kind is the index modulo kGarbageKinds, so indexes 0 to 9 give each of the five kinds
  // twice, in order.
  switch (index % kGarbageKinds) {
    case 0:
      return {"{\"post_type\":\"message\",\"message_type\":\"private\",\"user_id\":12,\"mes",
              false};
    case 1:
      // The length is passed explicitly so the std::string keeps every byte of the literal. This
      // is the only kind sent as a binary frame.
      return {std::string("\x00\xff\xfe{\"post_type\":\"message\"}\x80\x01", 28), true};
    case 2:
      // The number texts are valid JSON syntax but lie beyond what 64-bit integers or doubles
      // hold, while self_id is the real account's.
      return {"{\"time\":99999999999999999999999999,\"self_id\":" + std::to_string(self_id) +
                  ",\"post_type\":\"message\",\"message_type\":\"private\",\"sub_type\":"
                  "\"friend\",\"message_id\":-1e400,\"user_id\":"
                  "123456789012345678901234567890123456789,\"message\":\"x\",\"raw_message\":"
                  "\"x\",\"font\":1e999,\"sender\":{\"user_id\":-99999999999999999999}}",
              false};
    case 3: {
      // 100000 opening brackets followed by 100000 closing ones make a well-formed array nested
      // 100000 deep under message.
      constexpr std::size_t kDepth = 100000;
      std::string deep = "{\"post_type\":\"message\",\"message\":";
      deep.append(kDepth, '[');
      deep.append(kDepth, ']');
      deep += "}";
      return {deep, false};
    }
    default: {
      std::string junk;
      // ASCII only: a text frame must stay valid UTF-8 wherever it is cut, or the peer's
      // WebSocket layer rejects it before its JSON reader ever sees it.
      junk.reserve(1 << 20);
      // Numbered pieces are appended until the text reaches 1 MiB (1048576 bytes), then it is cut
      // to exactly that size, which may end in the middle of a piece.
      for (std::size_t i = 0; junk.size() < (1u << 20); ++i)
        junk += "[CQ:junk,n=" + std::to_string(i) + "]{\"a\":";
      junk.resize(1 << 20);
      return {junk, false};
    }
  }
}

}  // namespace tarnwick::sim
