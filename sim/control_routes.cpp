// The /sim/ control API: what a test or a person does on the phone side (scan, confirm,
// friends' messages) and what they inspect (sent messages, request counts), plus faults
// and settings. JSON in and out; errors are {"ok":false,"error":"..."} with a 4xx status.

#include <nlohmann/json.hpp>

#include "sim/control_json.h"
#include "sim/onebot_server.h"
#include "sim/phone_page.h"
#include "sim/server_context.h"
#include "sim/wire_text.h"

namespace tarnwick::sim {
namespace {

using httplib::Request;
using httplib::Response;
using nlohmann::json;

// A control call never holds its thread longer than this, whatever it asks for.
constexpr long kMaxWaitMs = 60000;

// Reads a base-10 integer query parameter. A missing, empty or partly numeric value such as "12x"
// gives `fallback`.
long query_number(const Request& req, const char* name, long fallback) {
  if (!req.has_param(name)) return fallback;
  const std::string text = req.get_param_value(name);
  char* end = nullptr;
  long value = std::strtol(text.c_str(), &end, 10);
  return end && *end == '\0' && !text.empty() ? value : fallback;
}

// Uses the same keys that set_config accepts, with friend_count exposed as "friends".
json config_json(const SimConfig& c) {
  return {{"poll_hold_ms", c.poll_hold_ms}, {"qr_lifetime_ms", c.qr_lifetime_ms},
          {"friends", c.friend_count},      {"unicode_escapes", c.unicode_escapes},
          {"poll_batch", c.poll_batch},     {"check_sig_host", c.check_sig_host}};
}

// Only outgoing entries carry a transport name.
json entry_json(const LogEntry& e) {
  json out = {
      {"seq", e.seq},           {"time_ms", e.time_ms}, {"direction", e.outgoing ? "out" : "in"},
      {"friend", e.friend_uin}, {"text", e.text},       {"msg_id", e.msg_id}};
  if (e.outgoing) out["transport"] = transport_name(e.transport);
  return out;
}

// Answers /sim/state with the account, ports, queue length, the pending QR login or null, and
// which session tokens have been issued. The OneBot fields appear only when ctx.onebot is set.
void state(ServerContext& ctx, const Request&, Response& res) {
  json out = {{"ok", true},
              {"uin", ctx.state.account().uin},
              {"nick", ctx.state.account().nick},
              {"http_port", ctx.http_port.load()},
              {"https_port", ctx.https_port.load()},
              {"queued", ctx.state.queued_count()}};
  if (ctx.onebot) {
    out["onebot_port"] = ctx.onebot->port();
    out["onebot_tls_port"] = ctx.onebot->tls_port();
    out["onebot_connections"] = ctx.onebot->connections();
  }
  if (auto login = ctx.state.pending_login()) {
    out["login"] = {{"id", login->id},
                    {"state", qr_state_name(login->state)},
                    {"check_sig_done", login->check_sig_done}};
  } else {
    out["login"] = nullptr;
  }
  auto session = ctx.state.session();
  // With no session, vfwebqq_issued and channel_login are false, because the && stops before the
  // session is read.
  out["session"] = {{"active", session.has_value()},
                    {"vfwebqq_issued", session && !session->vfwebqq.empty()},
                    {"channel_login", session && !session->psessionid.empty()}};
  control_reply(res, out);
}

using LoginAction = std::string (SimState::*)(const std::string&);

// Serves scan, confirm and refuse. `action` is a SimState member that takes the login id (empty
// when the body has none) and returns an error text, empty on success. Any error becomes a 409.
void login_action(ServerContext& ctx, const Request& req, Response& res, LoginAction action) {
  auto body = control_body(req);
  if (!body) return control_fail(res, 400, "body must be a JSON object");
  std::string id = body->value("login_id", std::string());
  std::string error = (ctx.state.*action)(id);
  if (!error.empty()) return control_fail(res, 409, error);
  control_reply(res, json{{"ok", true}});
}

// Any error text from expire_login becomes a 409.
void expire(ServerContext& ctx, const Request&, Response& res) {
  std::string error = ctx.state.expire_login();
  if (!error.empty()) return control_fail(res, 409, error);
  control_reply(res, json{{"ok", true}});
}

void end_session(ServerContext& ctx, const Request& req, Response& res) {
  auto body = control_body(req);
  if (!body) return control_fail(res, 400, "body must be a JSON object");
  // channel_only defaults to false; a non-boolean value is refused rather than converted.
  json channel_only = body->value("channel_only", json(false));
  if (!channel_only.is_boolean())
    return control_fail(res, 400, "channel_only must be true or false");
  std::string error = ctx.state.end_session(channel_only.get<bool>());
  if (!error.empty()) return control_fail(res, 409, error);
  control_reply(res, json{{"ok", true}});
}

// "online" is derived from vip_level, so any non-zero level is reported as online.
void friends(ServerContext& ctx, const Request&, Response& res) {
  json list = json::array();
  for (const Friend& f : ctx.state.roster()->friends) {
    list.push_back({{"uin", f.uin},
                    {"nick", f.nick},
                    {"face", f.face},
                    {"flag", f.flag},
                    {"vip_level", f.vip_level},
                    {"is_vip", f.is_vip},
                    {"online", f.vip_level != 0},
                    {"remark", f.remark}});
  }
  control_reply(res, json{{"ok", true}, {"friends", list}});
}

// Takes either one message object or {"messages":[...]}. A single object is wrapped in an array so
// both forms go through the same loop.
void message(ServerContext& ctx, const Request& req, Response& res) {
  auto body = control_body(req);
  if (!body) return control_fail(res, 400, "body must be a JSON object");
  json items = body->contains("messages") ? (*body)["messages"] : json::array({*body});
  if (!items.is_array() || items.empty())
    return control_fail(res, 400, "messages must be a non-empty array");
  auto roster = ctx.state.roster();
  if (roster->friends.empty()) return control_fail(res, 409, "there are no friends");
  std::vector<std::pair<std::uint64_t, std::string>> batch;
  // Every item is checked before any is queued, so one bad item leaves the queue untouched.
  for (const json& item : items) {
    if (!item.is_object() || !item.contains("text") || !item["text"].is_string())
      return control_fail(res, 400, "each message needs a text");
    // Without `from`, the message comes from the first friend in the roster; this is why an empty
    // roster was refused above.
    std::uint64_t from = roster->friends.front().uin;
    if (item.contains("from")) {
      // `from` must be an unsigned JSON number. A negative or string uin fails with 400, and an
      // unknown uin with 404.
      if (!item["from"].is_number_unsigned())
        return control_fail(res, 400, "from must be a friend's uin");
      from = item["from"].get<std::uint64_t>();
      if (!roster->by_uin.count(from))
        return control_fail(res, 404, "not a friend: " + std::to_string(from));
    }
    batch.emplace_back(from, item["text"].get<std::string>());
  }
  // The whole batch goes to queue_messages in one call, and the ids it gives back are returned as
  // msg_ids.
  auto ids = ctx.state.queue_messages(batch);
  control_reply(res, json{{"ok", true}, {"msg_ids", ids}});
}

// Backs both /sim/sent and /sim/log. A negative `since` becomes 0 and wait_ms is held to
// 0..kMaxWaitMs, so wait_ms=90000 is passed on as 60000 ms.
void log_entries(ServerContext& ctx, const Request& req, Response& res, bool outgoing_only) {
  long since = std::max(0L, query_number(req, "since", 0));
  long wait_ms = std::clamp(query_number(req, "wait_ms", 0), 0L, kMaxWaitMs);
  auto entries = ctx.state.log_since(static_cast<std::uint64_t>(since),
                                     std::chrono::milliseconds(wait_ms), outgoing_only);
  json list = json::array();
  for (const LogEntry& e : entries) list.push_back(entry_json(e));
  control_reply(res, json{{"ok", true}, {"messages", list}});
}

void fault(ServerContext& ctx, const Request& req, Response& res) {
  auto body = control_body(req);
  if (!body) return control_fail(res, 400, "body must be a JSON object");
  std::string path = body->value("path", std::string());
  auto kind = fault_kind_from_name(body->value("kind", std::string()));
  // path is checked before kind, so a body that is wrong in both reports the path error.
  if (path.empty() || path[0] != '/') return control_fail(res, 400, "path must start with /");
  if (!kind)
    return control_fail(res, 400, "kind must be empty, close, slow, garbage, http500 or qr_expire");
  Fault f;
  f.kind = *kind;
  // count defaults to 1 and delay_ms to 0, and both must be unsigned JSON numbers. Their upper
  // bounds keep the casts to int below in range.
  json count = body->value("count", json(1u));
  json delay = body->value("delay_ms", json(0u));
  if (!count.is_number_unsigned() || count.get<std::uint64_t>() < 1 ||
      count.get<std::uint64_t>() > 1000000)
    return control_fail(res, 400, "count must be 1 to 1000000");
  if (!delay.is_number_unsigned() || delay.get<std::uint64_t>() > 600000)
    return control_fail(res, 400, "delay_ms must be 0 to 600000");
  f.remaining = static_cast<int>(count.get<std::uint64_t>());
  f.delay_ms = static_cast<int>(delay.get<std::uint64_t>());
  ctx.state.add_fault(path, f);
  control_reply(res, json{{"ok", true}});
}

void requests(ServerContext& ctx, const Request&, Response& res) {
  json counts = json::object();
  for (const auto& [path, n] : ctx.state.request_counts()) counts[path] = n;
  control_reply(res, json{{"ok", true}, {"counts", counts}});
}

// Starts from the current config and changes only the keys present, so omitted settings keep their
// values. The first invalid key fails with 400 before set_config runs, so nothing is changed.
void set_config(ServerContext& ctx, const Request& req, Response& res) {
  auto body = control_body(req);
  if (!body) return control_fail(res, 400, "body must be a JSON object");
  SimConfig c = ctx.state.config();
  // Checks an integer setting against an inclusive range. An absent key passes, and a float such
  // as 1.5 fails is_number_integer.
  auto number = [&](const char* name, int& field, int min, int max) {
    if (!body->contains(name)) return true;
    const json& v = (*body)[name];
    if (!v.is_number_integer() || v.get<std::int64_t>() < min || v.get<std::int64_t>() > max)
      return false;
    field = static_cast<int>(v.get<std::int64_t>());
    return true;
  };
  if (!number("poll_hold_ms", c.poll_hold_ms, 0, 600000))
    return control_fail(res, 400, "poll_hold_ms must be 0 to 600000");
  if (!number("qr_lifetime_ms", c.qr_lifetime_ms, 0, 86400000))
    return control_fail(res, 400, "qr_lifetime_ms must be 0 to 86400000");
  if (!number("friends", c.friend_count, 0, kMaxFriends))
    return control_fail(res, 400, "friends must be 0 to " + std::to_string(kMaxFriends));
  if (!number("poll_batch", c.poll_batch, 0, 1000000))
    return control_fail(res, 400, "poll_batch must be 0 to 1000000");
  if (body->contains("unicode_escapes")) {
    if (!(*body)["unicode_escapes"].is_boolean())
      return control_fail(res, 400, "unicode_escapes must be true or false");
    c.unicode_escapes = (*body)["unicode_escapes"].get<bool>();
  }
  if (body->contains("check_sig_host")) {
    const json& v = (*body)["check_sig_host"];
    if (!v.is_string()) return control_fail(res, 400, "check_sig_host must be a text");
    std::string host = v.get<std::string>();
    // A host with a port, such as "h:8080", differs from its host_without_port form and is
    // refused; an empty text is allowed through.
    if (!host.empty() && host_without_port(host) != host)
      return control_fail(res, 400, "check_sig_host must be a plain host name");
    c.check_sig_host = host;
  }
  ctx.state.set_config(c);
  // The answer echoes the config as read back after set_config, not the request body.
  control_reply(res, json{{"ok", true}, {"config", config_json(ctx.state.config())}});
}

}  // namespace

// Registers every /sim/ route. The handlers capture ctx by reference, so ctx must outlive the
// server.
void add_control_routes(httplib::Server& server, ServerContext& ctx) {
  // Turns a three-argument handler into the two-argument form httplib expects, with ctx captured.
  auto bind = [&ctx](void (*fn)(ServerContext&, const Request&, Response&)) {
    return [&ctx, fn](const Request& req, Response& res) { fn(ctx, req, res); };
  };
  server.Get("/sim/state", bind(state));
  server.Post("/sim/scan", [&ctx](const Request& req, Response& res) {
    login_action(ctx, req, res, &SimState::scan);
  });
  server.Post("/sim/confirm", [&ctx](const Request& req, Response& res) {
    login_action(ctx, req, res, &SimState::confirm);
  });
  server.Post("/sim/refuse", [&ctx](const Request& req, Response& res) {
    login_action(ctx, req, res, &SimState::refuse);
  });
  server.Post("/sim/expire", bind(expire));
  server.Post("/sim/end_session", bind(end_session));
  server.Get("/sim/friends", bind(friends));
  server.Post("/sim/message", bind(message));
  server.Get("/sim/sent",
             [&ctx](const Request& req, Response& res) { log_entries(ctx, req, res, true); });
  server.Get("/sim/log",
             [&ctx](const Request& req, Response& res) { log_entries(ctx, req, res, false); });
  server.Post("/sim/fault", bind(fault));
  server.Get("/sim/requests", bind(requests));
  server.Get("/sim/config", [&ctx](const Request&, Response& res) {
    control_reply(res, json{{"ok", true}, {"config", config_json(ctx.state.config())}});
  });
  server.Post("/sim/config", bind(set_config));
  // Clears the simulator state and, when both OneBot pieces are set, the OneBot state too. It then
  // tells the OneBot server its settings changed and calls dial(0, false, 0).
  server.Post("/sim/reset", [&ctx](const Request&, Response& res) {
    ctx.state.reset();
    if (ctx.onebot_state && ctx.onebot) {
      ctx.onebot_state->reset();
      ctx.onebot->settings_changed();
      ctx.onebot->dial(0, false, 0);
    }
    control_reply(res, json{{"ok", true}});
  });
  // Sent with no-cache so a browser revalidates the page on each load.
  server.Get("/sim/phone", [](const Request&, Response& res) {
    res.set_header("Cache-Control", "no-cache");
    res.set_content(std::string(phone_page_html()), "text/html;charset=utf-8");
  });
}

}  // namespace tarnwick::sim
