// The service's side of the bot's protocol: login server, web API server and channel server.
// Every path answers on both ports. Each request must carry the values the earlier steps
// handed out (token, cookies, session id), or it gets the service's error answer.

#include <nlohmann/json.hpp>

#include <cstdio>

#include "sim/faults.h"
#include "sim/protocol_answers.h"
#include "sim/protocol_hash.h"
#include "sim/qr_png.h"
#include "sim/server_context.h"
#include "sim/wire_text.h"

namespace tarnwick::sim {
namespace {

using httplib::Request;
using httplib::Response;
using nlohmann::json;

// ptqrshow must get this as its appid parameter and ptqrlogin as its aid; any other value is
// refused.
constexpr const char* kAppId = "501004106";
constexpr const char* kJson = "application/json;charset=utf-8";
// ptqrlogin answers with a script-typed ptuiCB callback, not with JSON.
constexpr const char* kScriptType = "application/javascript;charset=utf-8";

// The host a request named, for links and cookie domains; loopback when it named none
// we could put into a URL.
std::string request_host(const Request& req) {
  auto host = host_without_port(req.get_header_value("Host"));
  return host ? *host : "127.0.0.1";
}

std::string cookie_attributes(const std::string& host) {
  // Every cookie is set for the whole path and for the host the client named, so they all share
  // one scope.
  return "; PATH=/; DOMAIN=" + host;
}

// The JSON object of a form body's "r" member; a discarded value when there is none.
json form_json(const Request& req) {
  auto form = parse_form(req.body);
  if (!form) return json(json::value_t::discarded);
  auto it = form->find("r");
  if (it == form->end()) return json(json::value_t::discarded);
  // Parsing with exceptions off turns malformed text into a discarded value. Valid text that is
  // not an object (an array, a number) is discarded too, so callers only need to test
  // is_discarded.
  json parsed = json::parse(it->second, nullptr, false);
  if (!parsed.is_object()) return json(json::value_t::discarded);
  return parsed;
}

std::string string_member(const json& object, const char* name) {
  auto it = object.find(name);
  // A missing or non-string member reads as empty. It then never equals a token the state issued,
  // since those are random strings of positive length.
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool has_integer(const json& object, const char* name) {
  auto it = object.find(name);
  // Only JSON integers pass: 1.0 or "1" do not.
  return it != object.end() && (it->is_number_unsigned() || it->is_number_integer());
}

void answer_json(Response& res, const std::string& body) {
  res.set_content(body, kJson);
}

// The session's cookies as check_sig set them; a request without them has no session.
bool session_cookies_ok(const Request& req, const Session& session) {
  // Reads the cookies of every Cookie header. Both values must match exactly; any other cookies
  // are ignored.
  auto cookies = parse_cookie_line(request_cookie_line(req));
  auto has = [&](const char* name, const std::string& value) {
    auto it = cookies.find(name);
    return it != cookies.end() && it->second == value;
  };
  return has("ptwebqq", session.ptwebqq) && has("p_skey", session.p_skey);
}

// The session when the request's cookies belong to it; otherwise writes the lost-session
// answer and returns nullopt.
std::optional<Session> require_session(ServerContext& ctx, const Request& req, Response& res) {
  // The handler works on this copy of the session, taken once.
  auto session = ctx.state.session();
  if (!session || !session_cookies_ok(req, *session)) {
    answer_json(res, retcode_answer(kRetSessionLost, "lost session"));
    return std::nullopt;
  }
  return session;
}

bool channel_session_ok(const Session& session, const std::string& psessionid) {
  // psessionid is empty before channel login2 and after end_session(true). Without the emptiness
  // test, a request that sends an empty value would match it.
  return !session.psessionid.empty() && psessionid == session.psessionid;
}

bool vfwebqq_ok(const Session& session, const std::string& vfwebqq) {
  return !session.vfwebqq.empty() && vfwebqq == session.vfwebqq;
}

// The two tokens of a call after channel login2; writes the service's error answer and
// returns false when one of them is wrong.
bool channel_tokens_ok(const Session& session, const std::string& psessionid,
                       const std::string& vfwebqq, Response& res) {
  // psessionid is tested first, so a request with both tokens wrong gets 103 rather than 100000.
  if (!channel_session_ok(session, psessionid)) {
    answer_json(res, retcode_answer(kRetSessionLost, "lost session"));
    return false;
  }
  if (!vfwebqq_ok(session, vfwebqq)) {
    answer_json(res, retcode_answer(kRetBadToken, "vfwebqq mismatch"));
    return false;
  }
  return true;
}

void ptqrshow(ServerContext& ctx, const Request& req, Response& res) {
  if (req.get_param_value("appid") != kAppId) {
    res.status = 400;
    res.set_content("appid error", "text/plain");
    return;
  }
  // Starting a login replaces any pending one; a poll with the replaced qrsig then reads as
  // expired.
  PendingLogin login = ctx.state.start_login();
  std::string host = request_host(req);
  // The code always links to the HTTP port, even for a request that came in on HTTPS. It points at
  // the phone page for this login id.
  std::string link = "http://" + host + ":" + std::to_string(ctx.http_port.load()) +
                     "/sim/phone?login=" + login.id;
  PngResult png = make_qr_png(link);
  // The new login was already started, so on this error the earlier code stays replaced and no
  // qrsig cookie is sent.
  if (!png.error.empty()) {
    res.status = 500;
    res.set_content(png.error, "text/plain");
    return;
  }
  res.set_header("Set-Cookie", "qrsig=" + login.qrsig + cookie_attributes(host));
  res.set_header("Cache-Control", "no-cache");
  res.set_content(png.bytes, "image/png");
}

std::string check_sig_link(ServerContext& ctx, const Request& req, const std::string& ptsigx) {
  // A configured check_sig_host takes precedence over the host the request named.
  std::string host = ctx.state.config().check_sig_host;
  if (host.empty()) host = request_host(req);
  std::string s_url = req.get_param_value("u1");
  return "http://" + host + ":" + std::to_string(ctx.http_port.load()) +
         "/check_sig?pttype=1&uin=" + std::to_string(ctx.state.account().uin) +
         "&service=ptqrlogin&nodirect=0&ptsigx=" + ptsigx + "&s_url=" + url_encode(s_url) +
         "&f_url=&ptlang=2052&ptredirect=100&aid=501004106&daid=164&j_later=0&low_login_hour=0"
         "&regmaster=0&pt_login_type=3&pt_aid=0&pt_aaid=16&pt_light=0&pt_3rd_aid=0";
}

void ptqrlogin(ServerContext& ctx, const Request& req, Response& res) {
  auto cookies = parse_cookie_line(request_cookie_line(req));
  // A missing qrsig cookie becomes empty, which poll_login refuses before it locks the state.
  std::string qrsig = cookies.count("qrsig") ? cookies["qrsig"] : std::string();
  LoginPoll poll;
  // A wrong aid leaves the poll as constructed. It is answered the same way as a wrong token or an
  // unknown qrsig.
  if (req.get_param_value("aid") == kAppId)
    poll = ctx.state.poll_login(qrsig, req.get_param_value("ptqrtoken"));
  std::string text;
  switch (poll.kind) {
    case LoginPoll::Kind::bad_request:
      text = ptui_callback(kQrBadRequest, "", "提交参数错误，请检查。", "");
      break;
    case LoginPoll::Kind::waiting:
      text = ptui_callback("66", "", "二维码未失效。", "");
      break;
    case LoginPoll::Kind::scanned:
      text = ptui_callback("67", "", "二维码认证中。", "");
      break;
    case LoginPoll::Kind::expired:
      text = ptui_callback("65", "", "二维码已失效。", "");
      break;
    case LoginPoll::Kind::refused:
      text = ptui_callback(kQrRefused, "", "本次登录已被拒绝。", "");
      break;
    case LoginPoll::Kind::confirmed:
      // Only a confirmed login carries a link (the third argument) and the account's nick (the
      // fourth).
      text = ptui_callback("0", check_sig_link(ctx, req, poll.ptsigx), "登录成功！",
                           ctx.state.account().nick);
      break;
  }
  res.set_content(text, kScriptType);
}

void check_sig(ServerContext& ctx, const Request& req, Response& res) {
  auto cookies = parse_cookie_line(request_cookie_line(req));
  std::string qrsig = cookies.count("qrsig") ? cookies["qrsig"] : std::string();
  // This succeeds once per confirmed login, and only when ptsigx, uin and the qrsig cookie all
  // belong to it; a second call is refused.
  auto session =
      ctx.state.check_sig(req.get_param_value("ptsigx"), req.get_param_value("uin"), qrsig);
  if (!session) {
    res.status = 403;
    res.set_content("<html><body>登录校验失败，请重新登录。</body></html>",
                    "text/html;charset=utf-8");
    return;
  }
  std::string host = request_host(req);
  std::string attrs = cookie_attributes(host);
  std::string uin = std::to_string(ctx.state.account().uin);
  // The redirect and all cookies use the host the request named and the HTTP port.
  res.status = 302;
  res.set_header("Location", "http://" + host + ":" + std::to_string(ctx.http_port.load()) +
                                 "/proxy.html?login2qq=1&webqq_type=10");
  // httplib keeps repeated headers, so each Set-Cookie below goes out as its own line.
  res.set_header("Set-Cookie",
                 "pt2gguin=o" + uin + "; EXPIRES=Fri, 02-Jan-2037 00:00:00 GMT" + attrs);
  res.set_header("Set-Cookie", "uin=o" + uin + attrs);
  res.set_header("Set-Cookie", "skey=" + session->skey + attrs);
  // An expiry date in the past tells the client to drop the now-spent qrsig.
  res.set_header("Set-Cookie", "qrsig=deleted; EXPIRES=Thu, 01-Jan-1970 00:00:00 GMT" + attrs);
  res.set_header("Set-Cookie", "p_uin=o" + uin + attrs);
  res.set_header("Set-Cookie", "p_skey=" + session->p_skey + attrs);
  res.set_header("Set-Cookie", "pt4_token=" + session->pt4_token + attrs);
  res.set_header("Set-Cookie", "ptwebqq=" + session->ptwebqq + attrs);
  res.set_content("", "text/html");
}

void proxy_page(ServerContext&, const Request&, Response& res) {
  res.set_content("<html><body>proxy</body></html>", "text/html");
}

void getvfwebqq(ServerContext& ctx, const Request& req, Response& res) {
  auto session = require_session(ctx, req, res);
  if (!session) return;
  // The query's ptwebqq must equal the session's, on top of the cookie check.
  if (req.get_param_value("ptwebqq") != session->ptwebqq) {
    answer_json(res, retcode_answer(kRetBadToken, "ptwebqq mismatch"));
    return;
  }
  // Repeated calls in one session return the same vfwebqq, since it is only made while empty.
  answer_json(res, vfwebqq_answer(ctx.state.issue_vfwebqq()));
}

void login2(ServerContext& ctx, const Request& req, Response& res) {
  auto session = require_session(ctx, req, res);
  if (!session) return;
  json body = form_json(req);
  // clientid only has to be an integer; its value is not checked against anything.
  if (body.is_discarded() || !has_integer(body, "clientid")) {
    answer_json(res, retcode_answer(kRetBadRequest, "bad request"));
    return;
  }
  if (string_member(body, "ptwebqq") != session->ptwebqq) {
    answer_json(res, retcode_answer(kRetBadToken, "ptwebqq mismatch"));
    return;
  }
  // Each login2 makes a fresh psessionid, which ends polls still waiting with the previous one.
  answer_json(res, login2_answer(ctx.state.account().uin, ctx.state.issue_psessionid()));
}

void get_discus_list(ServerContext& ctx, const Request& req, Response& res) {
  auto session = require_session(ctx, req, res);
  if (!session) return;
  if (!channel_tokens_ok(*session, req.get_param_value("psessionid"),
                         req.get_param_value("vfwebqq"), res))
    return;
  answer_json(res, discus_list_answer());
}

// Only the cookies are checked here. The answer carries the session's vfwebqq, which stays empty
// until getvfwebqq has run.
void get_self_info2(ServerContext& ctx, const Request& req, Response& res) {
  auto session = require_session(ctx, req, res);
  if (!session) return;
  answer_json(res, self_info_answer(ctx.state.account(), session->vfwebqq));
}

void get_online_buddies2(ServerContext& ctx, const Request& req, Response& res) {
  auto session = require_session(ctx, req, res);
  if (!session) return;
  // These tokens come from the query string; the POST routes below read them from the "r" member
  // instead.
  if (!channel_tokens_ok(*session, req.get_param_value("psessionid"),
                         req.get_param_value("vfwebqq"), res))
    return;
  answer_json(res, online_buddies_answer(ctx.state.roster()->friends));
}

void get_recent_list2(ServerContext& ctx, const Request& req, Response& res) {
  auto session = require_session(ctx, req, res);
  if (!session) return;
  json body = form_json(req);
  if (body.is_discarded()) return answer_json(res, retcode_answer(kRetBadRequest, "bad request"));
  if (!channel_tokens_ok(*session, string_member(body, "psessionid"),
                         string_member(body, "vfwebqq"), res))
    return;
  answer_json(res, recent_list_answer(ctx.state.roster()->friends));
}

void get_user_friends2(ServerContext& ctx, const Request& req, Response& res) {
  auto session = require_session(ctx, req, res);
  if (!session) return;
  json body = form_json(req);
  if (body.is_discarded()) return answer_json(res, retcode_answer(kRetBadRequest, "bad request"));
  if (!vfwebqq_ok(*session, string_member(body, "vfwebqq")))
    return answer_json(res, retcode_answer(kRetBadToken, "vfwebqq mismatch"));
  // The expected hash is hash2 of the account number in decimal and the session's ptwebqq. A
  // client that hashes anything else gets 100000.
  std::string expected = hash2(std::to_string(ctx.state.account().uin), session->ptwebqq);
  if (string_member(body, "hash") != expected)
    return answer_json(res, retcode_answer(kRetBadToken, "hash mismatch"));
  // The config flag becomes friends_answer's ascii_only argument.
  answer_json(res, friends_answer(ctx.state.roster()->friends, ctx.state.config().unicode_escapes));
}

void poll2(ServerContext& ctx, const Request& req, Response& res) {
  // Read before the session is checked: messages never go to a poll of a dropped session.
  const std::uint64_t generation = ctx.state.session_generation();
  auto session = require_session(ctx, req, res);
  if (!session) return;
  json body = form_json(req);
  if (body.is_discarded()) return answer_json(res, retcode_answer(kRetBadRequest, "bad request"));
  // Poll checks psessionid and ptwebqq rather than vfwebqq. A mismatch in either is answered as a
  // lost session.
  if (!channel_session_ok(*session, string_member(body, "psessionid")) ||
      string_member(body, "ptwebqq") != session->ptwebqq)
    return answer_json(res, retcode_answer(kRetSessionLost, "lost session"));
  // Taken once, so the hold time, batch size and escaping all come from the same read.
  SimConfig config = ctx.state.config();
  // This blocks for up to the hold time. It ends early when messages arrive or when the generation
  // read above has moved on.
  auto messages = ctx.state.take_messages(std::chrono::milliseconds(config.poll_hold_ms),
                                          generation, config.poll_batch);
  answer_json(res, poll_answer(messages, ctx.state.account().uin, config.unicode_escapes));
}

void send_buddy_msg2(ServerContext& ctx, const Request& req, Response& res) {
  auto session = require_session(ctx, req, res);
  if (!session) return;
  json body = form_json(req);
  if (body.is_discarded()) return answer_json(res, retcode_answer(kRetBadRequest, "bad request"));
  if (!channel_session_ok(*session, string_member(body, "psessionid")))
    return answer_json(res, retcode_answer(kRetSessionLost, "lost session"));
  // Both must be JSON integers before get<> is used on them below.
  if (!has_integer(body, "msg_id") || !has_integer(body, "to"))
    return answer_json(res, retcode_answer(kRetBadRequest, "msg_id and to must be numbers"));
  // The content member is itself the text of a JSON array: the message, then the font.
  json content = json::parse(string_member(body, "content"), nullptr, false);
  // For example "[\"hi\",[\"font\",{}]]" passes with "hi" as the text; "[]" or "[1]" is refused.
  if (!content.is_array() || content.empty() || !content[0].is_string())
    return answer_json(res, retcode_answer(kRetBadRequest, "bad content"));
  // This runs before the unsigned read, which would otherwise turn a negative number into a huge
  // uin.
  if (body["to"].is_number_integer() && body["to"].get<std::int64_t>() < 0)
    return answer_json(res, retcode_answer(kRetNotFriend, "not a friend"));
  std::uint64_t to = body["to"].get<std::uint64_t>();
  // A number that is not in the roster, including the account's own, is answered as not a friend.
  if (!ctx.state.roster()->by_uin.count(to))
    return answer_json(res, retcode_answer(kRetNotFriend, "not a friend"));
  // Only the text is recorded; the font part of content is ignored.
  ctx.state.record_sent(to, content[0].get<std::string>(), body["msg_id"].get<std::uint64_t>());
  answer_json(res, send_ok_answer());
}

}  // namespace

std::string request_cookie_line(const Request& req) {
  std::string line;
  // Several Cookie headers are joined as if they were one line, so cookies split across headers
  // are all seen.
  std::size_t n = req.get_header_value_count("Cookie");
  for (std::size_t i = 0; i < n; ++i) {
    if (!line.empty()) line += "; ";
    line += req.get_header_value("Cookie", i);
  }
  return line;
}

void add_protocol_routes(httplib::Server& server, ServerContext& ctx) {
  using Fn = void (*)(ServerContext&, const Request&, Response&);
  auto route = [&](bool post, const std::string& path, Fn fn) {
    // The handler copies path and fn but holds ctx by reference, so ctx must outlive the server.
    Handler handler = [&ctx, path, fn](const Request& req, Response& res) {
      // Every call is counted before an injected fault is looked up. A consumed fault that
      // apply_fault reports as handled replaces the real handler.
      ctx.state.count_request(path);
      if (auto fault = ctx.state.take_fault(path)) {
        if (apply_fault(*fault, ctx.state, res)) return;
      }
      fn(ctx, req, res);
    };
    // Each path is registered for one method only; the other method falls through to the 404
    // answer below.
    if (post)
      server.Post(path, handler);
    else
      server.Get(path, handler);
  };
  route(false, "/ptqrshow", ptqrshow);
  route(false, "/ptqrlogin", ptqrlogin);
  route(false, "/check_sig", check_sig);
  route(false, "/proxy.html", proxy_page);
  route(false, "/api/getvfwebqq", getvfwebqq);
  route(true, "/channel/login2", login2);
  route(false, "/api/get_discus_list", get_discus_list);
  route(false, "/api/get_self_info2", get_self_info2);
  route(false, "/channel/get_online_buddies2", get_online_buddies2);
  route(true, "/channel/get_recent_list2", get_recent_list2);
  route(true, "/api/get_user_friends2", get_user_friends2);
  route(true, "/channel/poll2", poll2);
  route(true, "/channel/send_buddy_msg2", send_buddy_msg2);
}

void add_common_handlers(httplib::Server& server, ServerContext& ctx) {
  // httplib calls this for error statuses. Bodies that a handler already wrote are kept.
  server.set_error_handler([&ctx](const Request& req, Response& res) {
    if (!res.body.empty()) return;
    if (res.status == 404) {
      // Unknown /sim/ paths belong to the control API and are not counted as protocol requests.
      if (req.path.rfind("/sim/", 0) != 0) ctx.state.count_request(req.path);
      res.set_content(retcode_answer(kRetBadRequest, "no such path"), kJson);
    } else {
      res.set_content(retcode_answer(kRetBadRequest, "bad request"), kJson);
    }
  });
  server.set_exception_handler([](const Request&, Response& res, std::exception_ptr) {
    // A handler's exception becomes a 500 carrying the generic bad-request JSON.
    res.status = 500;
    res.set_content(retcode_answer(kRetBadRequest, "bad request"), kJson);
  });
  if (ctx.log_requests) {
    server.set_logger([](const Request& req, const Response& res) {
      std::fprintf(stderr, "tarnwick-sim: %s %s -> %d (%zu bytes)\n", req.method.c_str(),
                   req.path.c_str(), res.status, res.body.size());
    });
  }
}

}  // namespace tarnwick::sim
