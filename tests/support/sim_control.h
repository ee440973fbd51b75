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
//                        "login":null|{"id","state","check_sig_done"},
//                        "session":{"active","vfwebqq_issued","channel_login"}}
//                        login states: waiting, scanned, confirmed, refused, expired
//   POST /sim/scan      {"login_id"?}  waiting -> scanned   (409 otherwise)
//   POST /sim/confirm   {"login_id"?}  scanned -> confirmed
//   POST /sim/refuse    {"login_id"?}  waiting/scanned -> refused (ptqrlogin then answers 68)
//   POST /sim/expire    the pending QR code expires now (ptqrlogin answers 65)
//   GET  /sim/friends   {"friends":[{"uin","nick","face","flag","vip_level","is_vip","online"}]}
//   POST /sim/message   {"from"?:uin,"text":"..."} or {"messages":[{"from"?,"text"},...]}: one
//                        call lands in one poll2 answer; "from" defaults to the first friend
//   GET  /sim/sent?since=SEQ&wait_ms=N   messages the bot sent and the service accepted:
//                        {"messages":[{"seq","time_ms","direction":"out","friend","text","msg_id"}]}
//                        waits up to wait_ms (max 60000) for one newer than since
//   GET  /sim/log?since=SEQ&wait_ms=N    both directions ("in": a friend's message)
//   POST /sim/fault     {"path":"/channel/poll2","kind":K,"count"?:N,"delay_ms"?:MS}: the next
//                        N requests on the path get K: empty (200, no body), close (headers,
//                        then the connection drops), slow (answer after delay_ms), garbage,
//                        http500, qr_expire (the pending QR code expires, then the normal answer)
//   GET  /sim/requests  {"counts":{"/path":N,...}}  every protocol request, also unknown paths
//                        (e.g. /proxy.html, check_sig's Location, which a bot must not follow)
//   GET/POST /sim/config {"poll_hold_ms","qr_lifetime_ms","friends","unicode_escapes",
//                        "check_sig_host"} (POST changes the given members)
//   POST /sim/reset     back to the command line's settings; no login, session, messages,
//                        faults or counts
//   GET  /sim/phone     the phone page for a person

#include <chrono>
#include <cstdint>
#include <map>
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
};

struct SimLogEntry {
  std::uint64_t seq = 0;
  std::int64_t time_ms = 0;  // Unix time
  bool outgoing = false;     // true: sent by the bot
  std::uint64_t friend_uin = 0;
  std::string text;  // UTF-8
  std::uint64_t msg_id = 0;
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
};

// Members left empty are not changed.
struct SimSettings {
  std::optional<int> poll_hold_ms;
  std::optional<int> qr_lifetime_ms;
  std::optional<int> friends;
  std::optional<bool> unicode_escapes;
  std::optional<std::string> check_sig_host;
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

 private:
  std::string host_;
  int port_ = 0;
};

}  // namespace tarnwick::test
