#pragma once
// A typed client for the simulator's control API (HTTP port, JSON). Each call makes its own
// connection, so one SimControl may be used from several threads. Calls that change
// something return an empty text on success and the reason otherwise; reads return
// std::nullopt on failure. All texts are UTF-8: from a GBK-compiled test write u8"..." and
// use the std::u8string_view overloads.
//
// The control API, for use without this class (every answer has "ok"; errors add "error"
// and a 4xx status):
//   GET  /sim/state     {"uin","nick","http_port","https_port","queued",
//                        "onebot_port","onebot_tls_port","onebot_connections",
//                        "login":null|{"id","state","check_sig_done"},
//                        "session":{"active","vfwebqq_issued","channel_login"}}
//                        login states: waiting, scanned, confirmed, refused, expired
//   POST /sim/scan      {"login_id"?}  waiting -> scanned   (409 otherwise)
//   POST /sim/confirm   {"login_id"?}  scanned -> confirmed
//   POST /sim/refuse    {"login_id"?}  waiting/scanned -> refused (ptqrlogin then answers 68)
//   POST /sim/expire    the pending QR code expires now (ptqrlogin answers 65)
//   POST /sim/end_session {"channel_only"?:bool}  the service drops the session: poll2 and the
//                        sends answer retcode 103 (lost session), waiting polls end; with
//                        channel_only a channel login2 with the same cookies and ptwebqq gets
//                        a new psessionid, without it login2 fails too (409: no session)
//   GET  /sim/friends   {"friends":[{"uin","nick","face","flag","vip_level","is_vip","online",
//                        "remark"}]}  (remark: "" for most; OneBot's get_friend_list has it)
//   POST /sim/message   {"from"?:uin,"text":"..."} or {"messages":[{"from"?,"text"},...]}: one
//                        call lands in one poll2 answer; "from" defaults to the first friend.
//                        Each message also goes at once, as a OneBot private message event, to
//                        every OneBot connection that carries events (it stays queued for
//                        poll2 all the same: a test drives one transport at a time)
//   GET  /sim/sent?since=SEQ&wait_ms=N   messages the bot sent and the service accepted:
//                        {"messages":[{"seq","time_ms","direction":"out","friend","text","msg_id",
//                        "transport":"webclient"|"onebot"}]}; a OneBot send's text is its
//                        message as plain text (CQ codes decoded, text segments joined, any
//                        other segment as "[type]", e.g. "[face]"), msg_id its message_id;
//                        waits up to wait_ms (max 60000) for one newer than since
//   GET  /sim/log?since=SEQ&wait_ms=N    both directions ("in": a friend's message)
//   POST /sim/fault     {"path":"/channel/poll2","kind":K,"count"?:N,"delay_ms"?:MS}: the next
//                        N requests on the path get K: empty (200, no body), close (headers,
//                        then the connection drops), slow (answer after delay_ms), garbage,
//                        http500, qr_expire (the pending QR code expires, then the normal answer)
//   GET  /sim/requests  {"counts":{"/path":N,...}}  every protocol request, also unknown paths
//                        (e.g. /proxy.html, check_sig's Location, which a bot must not follow)
//   GET/POST /sim/config {"poll_hold_ms","qr_lifetime_ms","friends","unicode_escapes","poll_batch",
//                        "check_sig_host"} (POST changes the given members)
//   POST /sim/reset     back to the command line's settings; no login, session, messages,
//                        faults or counts
//   GET  /sim/phone     the phone page for a person
//
// The OneBot v11 endpoint (ws://127.0.0.1:onebot_port and wss:// on onebot_tls_port; paths
// "/" events and calls, "/api" calls only, "/event" events only; the token as
// "Authorization: Bearer T" or "?access_token=T", missing: 401, wrong: 403). Events carry
// time, self_id (the uin of /sim/state) and post_type: lifecycle "connect" first, heartbeats
// {"status":{"online":true,"good":true},"interval":ms} every interval, friend messages as
// private message events (message_id, user_id, message, raw_message, font 0,
// sender{user_id,nickname,sex,age}). Calls: get_login_info, get_friend_list,
// send_private_msg (user_id a friend's number, message a CQ string, an array of segments or
// one segment, auto_escape); an unknown action fails with 1404, a malformed request or
// params with 1400, a user_id that is no friend with 100. Frames over 16 MiB close the
// connection.
//   GET/POST /sim/onebot/config  {"format":"array"|"string","token":"...","heartbeat_ms":N}
//                        POST changes the given members (token: for new connections; "" for
//                        none; the heartbeat restarts on every connection); both answer
//                        {"format","token_set":bool,"heartbeat_ms"}, never the token
//   POST /sim/onebot/fault  {"kind":K,"count"?:N,"delay_ms"?:MS,"retcode"?:R}:
//                        refuse           the next N handshakes get 403
//                        drop             every open connection closes now, no close frame
//                        stop_heartbeats  until a reset or a config POST
//                        garbage          N frames (default 5) to every connection, in turn:
//                                         invalid JSON, a binary frame, numbers beyond 64
//                                         bits, nesting 100000 deep, 1 MiB of junk text
//                        slow             the next N API calls are answered after delay_ms
//                        fail             the next N API calls fail with retcode R (100)
//                        drop and garbage answer {"connections":N reached}
//   POST /sim/onebot/dial  {"port":N,"roles"?:"universal"|"split","self_id"?:N}: connects to
//                        a bot listening on 127.0.0.1:N as an implementation in reverse mode
//                        (X-Self-ID, X-Client-Role, the token as Bearer), again a second
//                        after every loss; port 0 stops; a reset stops it too
//   POST /sim/onebot/event  {"frame":X,"filler_bytes"?:N}: X (any JSON; a string is sent as
//                        the frame's raw text, its first "{filler}" replaced by N bytes of
//                        "x") to every connection that carries events: {"connections":N}
//   GET  /sim/onebot/state  {"connections","handshakes","peer_closes","refused","authorized_last",
//                        "token_source_last":"header"|"query"|"none","api_calls":{"action":N},
//                        "port","tls_port"}
//   POST /sim/onebot/message  {"type":"group"|"private","group_id","user_id","text",
//                        "mention":"none"|"first"|"middle"|"last","mention_qq"?,"anonymous"?,
//                        "count"?}: that many message events at once, in the endpoint's
//                        format (a mention is an at segment of the bot, or of mention_qq);
//                        or {"messages":[{...},...]}: the events of all, back to back
//   GET  /sim/onebot/group_sends?since=N&wait_ms=W  {"sends":[{"group_id","at","text",
//                        "message","message_id"}]}: what send_group_msg and send_msg put into
//                        groups, from number N on; with none yet, waits up to W ms for one
//                        (get_group_list answers with groups 700001, 700002 and 700003)
//   POST /sim/reset also puts the OneBot side back: settings of the command line, no faults,
//                        no counts, no group sends (open connections stay).

#include <chrono>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnwick::test {

class SimProcess;

struct SimFriend {
  std::uint64_t uin = 0;
  std::string nick;  // UTF-8
  int face = 0;
  int flag = 0;
  int vip_level = 0;
  int is_vip = 0;
  bool online = false;  // vip_level != 0
  std::string remark;   // UTF-8, mostly empty
};

struct SimLogEntry {
  std::uint64_t seq = 0;
  std::int64_t time_ms = 0;  // Unix time
  bool outgoing = false;     // true: sent by the bot
  std::uint64_t friend_uin = 0;
  std::string text;  // UTF-8
  std::uint64_t msg_id = 0;
  std::string transport;  // outgoing: "webclient" or "onebot"; empty for incoming
};

struct SimStatus {
  std::uint64_t uin = 0;  // the bot account
  std::string nick;
  bool has_login = false;
  std::string login_id;
  std::string login_state;  // waiting, scanned, confirmed, refused, expired
  bool check_sig_done = false;
  bool session_active = false;
  bool vfwebqq_issued = false;
  bool channel_login = false;  // login2 answered
  std::size_t queued = 0;      // friend messages not yet polled
  std::size_t onebot_connections = 0;
};

struct SimOneBotConfig {
  std::string format;  // "array" or "string"
  bool token_set = false;
  int heartbeat_ms = 0;
};

// Members left empty are not changed.
struct SimOneBotSettings {
  std::optional<std::string> format;
  std::optional<std::string> token;  // "": none required
  std::optional<int> heartbeat_ms;
};

struct SimOneBotState {
  std::size_t connections = 0;
  std::uint64_t handshakes = 0;
  std::uint64_t peer_closes = 0;  // connections the bot ended with a Close frame
  std::uint64_t refused = 0;
  bool authorized_last = false;
  std::string token_source_last;  // header, query or none
  std::map<std::string, std::uint64_t> api_calls;
  std::uint64_t api_calls_of(const std::string& action) const;
};

// Message events the OneBot endpoint sends at once (/sim/onebot/message).
struct SimOneBotMessage {
  std::string type = "group";  // or "private"
  std::uint64_t group_id = 0;
  std::uint64_t user_id = 0;
  std::string text;              // UTF-8
  std::string mention = "none";  // first, middle, last
  std::string mention_qq;        // empty: the bot
  bool anonymous = false;
  int count = 1;
};

// One reply the endpoint took into a group.
struct SimGroupSend {
  std::uint64_t group_id = 0;
  std::uint64_t at = 0;  // the account its first at segment names; 0: none
  std::string text;      // the text segments joined
  nlohmann::json message;
};

// A OneBot fault; count 0 takes the simulator's default (5 for garbage, else 1).
struct SimOneBotFault {
  std::string kind;  // refuse, drop, stop_heartbeats, garbage, slow, fail, hold, release
  int count = 0;
  int delay_ms = 0;  // slow
  int retcode = 0;   // fail; 0: the simulator's default (100)
};

// Members left empty are not changed.
struct SimSettings {
  std::optional<int> poll_hold_ms;
  std::optional<int> qr_lifetime_ms;
  std::optional<int> friends;
  std::optional<bool> unicode_escapes;
  std::optional<std::string> check_sig_host;
  std::optional<int> poll_batch;
};

class SimControl {
 public:
  explicit SimControl(int http_port, std::string host = "127.0.0.1");
  explicit SimControl(const SimProcess& sim);

  std::optional<SimStatus> status() const;
  // Polls the state until the pending login is in `state` (e.g. "waiting" once the bot has
  // fetched the QR code).
  std::string wait_for_login_state(const std::string& state,
                                   std::chrono::milliseconds timeout) const;
  // Polls until the bot's channel login2 went through.
  std::string wait_for_channel_login(std::chrono::milliseconds timeout) const;

  std::string scan(const std::string& login_id = {}) const;
  std::string confirm(const std::string& login_id = {}) const;
  std::string refuse(const std::string& login_id = {}) const;
  std::string expire_qr() const;
  // The service drops the session (only its channel session with `channel_only`).
  std::string end_session(bool channel_only = false) const;
  // Waits for a fetched QR code, then scans and confirms it.
  std::string scan_and_confirm(std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

  std::optional<std::vector<SimFriend>> friends() const;

  std::string send_friend_message(std::uint64_t from, std::string_view utf8_text) const;
  std::string send_friend_message(std::uint64_t from, std::u8string_view text) const;
  // All of them land in the same poll2 answer.
  std::string send_friend_messages(
      const std::vector<std::pair<std::uint64_t, std::string>>& messages) const;

  std::optional<std::vector<SimLogEntry>> sent_messages(std::uint64_t since = 0,
                                                        int wait_ms = 0) const;
  // Every sent message after `since` once there are at least `count`; nullopt on time-out.
  std::optional<std::vector<SimLogEntry>> wait_for_sent(std::size_t count,
                                                        std::chrono::milliseconds timeout,
                                                        std::uint64_t since = 0) const;
  std::optional<std::vector<SimLogEntry>> conversation(std::uint64_t since = 0,
                                                       int wait_ms = 0) const;

  // kind: empty, close, slow, garbage, http500, qr_expire.
  std::string inject_fault(const std::string& path, const std::string& kind, int count = 1,
                           int delay_ms = 0) const;
  std::optional<std::map<std::string, std::uint64_t>> request_counts() const;
  // 0 when the path was never requested (or the call failed).
  std::uint64_t request_count(const std::string& path) const;

  std::string configure(const SimSettings& settings) const;
  std::string reset() const;

  // The OneBot endpoint.
  std::optional<SimOneBotConfig> onebot_config() const;
  std::string configure_onebot(const SimOneBotSettings& settings) const;
  std::optional<SimOneBotState> onebot_state() const;
  // Polls until exactly `count` OneBot connections are open.
  std::string wait_for_onebot_connections(std::size_t count,
                                          std::chrono::milliseconds timeout) const;
  // The number of connections reached (drop and garbage), of held calls answered (release;
  // each is answered behind the frames already queued on its connection), 0 for the others;
  // or nullopt.
  std::optional<std::size_t> onebot_fault(const SimOneBotFault& fault) const;
  // The simulator dials a bot listening on 127.0.0.1:`port` (0: stops dialling), as an
  // implementation in reverse mode; empty, or what went wrong.
  std::string onebot_dial(int port, bool split_roles = false, std::uint64_t self_id = 0) const;
  // Sends a frame's raw text (UTF-8) to every connection that carries events; the number of
  // connections reached, or nullopt.
  std::optional<std::size_t> onebot_send_frame(std::string_view utf8_text) const;
  std::optional<std::size_t> onebot_send_frame(std::u8string_view text) const;
  // The connections reached, or nullopt.
  std::optional<std::size_t> onebot_message(const SimOneBotMessage& message) const;
  // The events of all, back to back in this order, in one call.
  std::optional<std::size_t> onebot_messages(const std::vector<SimOneBotMessage>& messages) const;
  // The sends into groups from number `since` on; when there are none yet, waits up to
  // `wait_ms` for the first.
  std::optional<std::vector<SimGroupSend>> group_sends(std::size_t since = 0,
                                                       int wait_ms = 0) const;
  // The sends into groups from number `since` on, once there are at least `count`.
  std::optional<std::vector<SimGroupSend>> wait_for_group_sends(std::size_t count,
                                                                std::chrono::milliseconds timeout,
                                                                std::size_t since = 0) const;
  // The same with the text's first "{filler}" replaced there by `filler_bytes` bytes of "x":
  // a frame larger than a control request may be.
  std::optional<std::size_t> onebot_send_large_frame(std::string_view utf8_text,
                                                     std::size_t filler_bytes) const;

 private:
  std::string host_;
  int port_ = 0;
};

}  // namespace tarnwick::test
