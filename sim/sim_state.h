#pragma once
// Everything the simulator remembers, behind one lock: the settings, the pending QR login,
// the logged-in web session, the friends, the messages waiting for a poll, the log of the
// conversation, the injected faults and the request counts.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "sim/roster.h"

namespace tarnwick::sim {

struct SimConfig {
  int poll_hold_ms = 30000;
  int qr_lifetime_ms = 120000;
  int friend_count = 20;
  bool unicode_escapes = false;  // non-ASCII text in poll answers as \u escapes
  // At most this many messages in one poll2 answer, the rest wait for the next (0: all).
  int poll_batch = 0;
  std::string check_sig_host;  // empty: the host the ptqrlogin request named
};

enum class QrState { waiting, scanned, confirmed, refused, expired };
const char* qr_state_name(QrState state);

struct PendingLogin {
  std::string id;  // carried by the scan link
  std::string qrsig;
  QrState state = QrState::waiting;
  std::chrono::steady_clock::time_point issued;
  std::string ptsigx;  // check_sig's one-time signature, made on confirmation
  bool check_sig_done = false;
};

struct Session {
  std::string ptwebqq;
  std::string skey;
  std::string p_skey;
  std::string pt4_token;
  std::string vfwebqq;     // empty until getvfwebqq
  std::string psessionid;  // empty until channel login2
};

struct Roster {
  std::vector<Friend> friends;
  std::unordered_map<std::uint64_t, std::size_t> by_uin;
};

enum class FaultKind { empty, close, slow, garbage, http500, qr_expire };
const char* fault_kind_name(FaultKind kind);
std::optional<FaultKind> fault_kind_from_name(const std::string& name);

struct Fault {
  FaultKind kind = FaultKind::empty;
  int remaining = 1;  // requests still to hit
  int delay_ms = 0;   // for slow
};

// A friend's message waiting for the bot's next poll.
struct IncomingMessage {
  std::uint64_t msg_id = 0;
  std::uint64_t msg_id2 = 0;
  std::uint64_t from_uin = 0;
  std::int64_t time_s = 0;
  std::string text;  // UTF-8
};

// How an accepted send reached the simulator.
enum class Transport { webclient, onebot };
const char* transport_name(Transport transport);

// One line of the conversation: a friend's message (incoming) or an accepted send.
struct LogEntry {
  std::uint64_t seq = 0;  // from 1, in order of events; never reused, not even by reset
  std::int64_t time_ms = 0;
  bool outgoing = false;  // true: the bot sent it
  std::uint64_t friend_uin = 0;
  std::string text;
  std::uint64_t msg_id = 0;
  Transport transport = Transport::webclient;  // sends only
};

// Told of every batch of friend messages as it is queued.
using MessageListener = std::function<void(const std::vector<IncomingMessage>&)>;

// What a ptqrlogin poll gets.
struct LoginPoll {
  enum class Kind { bad_request, waiting, scanned, confirmed, expired, refused };
  Kind kind = Kind::bad_request;
  std::string ptsigx;  // confirmed only
};

class SimState {
 public:
  SimState(SimConfig config, std::uint64_t seed);
  SimState(const SimState&) = delete;
  SimState& operator=(const SimState&) = delete;

  SimConfig config() const;
  // Applies the settings (a changed friend count makes a new roster).
  void set_config(const SimConfig& config);
  Account account() const { return account_; }
  std::shared_ptr<const Roster> roster() const;

  // QR login. start_login replaces the pending login; polls with an older qrsig see it expired.
  PendingLogin start_login();
  std::optional<PendingLogin> pending_login();
  LoginPoll poll_login(const std::string& qrsig, const std::string& ptqrtoken);
  // Phone actions on the pending login (an empty id: whichever is pending). They return an
  // error text, empty on success.
  std::string scan(const std::string& id);
  std::string confirm(const std::string& id);
  std::string refuse(const std::string& id);
  std::string expire_login();

  // check_sig: the one-time signature, the account number and the qrsig cookie must match
  // the confirmed login. Success starts a fresh session (the old one is gone).
  std::optional<Session> check_sig(const std::string& ptsigx, const std::string& uin,
                                   const std::string& qrsig_cookie);
  std::optional<Session> session() const;
  std::string issue_vfwebqq();     // the session's, made on first use
  std::string issue_psessionid();  // a new one each channel login
  // The service drops the session: with `channel_only` only its channel session (poll2 and
  // the sends answer "lost session"; a channel login2 with the same cookies and ptwebqq gets
  // a new one), otherwise the whole session (login2 fails as well; a new scan is needed).
  // Polls waiting for messages end at once. An error text when there is no session.
  std::string end_session(bool channel_only);

  // Friend messages for the bot: all of one call become visible to pollers at once, and the
  // listener hears of them (with the state's lock held, so batches arrive in queue order:
  // it must only hand them on, never call back into the state).
  std::vector<std::uint64_t> queue_messages(
      const std::vector<std::pair<std::uint64_t, std::string>>& messages);
  // Counts session drops (a new login or channel login that replaces the session is one too)
  // and resets. A poll reads it before it checks its session and hands it to take_messages,
  // so a drop that comes between the check and the wait still ends it.
  std::uint64_t session_generation() const;
  // Waits up to `hold` for queued messages and takes them, at most `limit` (0: all), oldest
  // first (empty: none came, or a drop, reset or shutdown since `generation` ended the wait).
  std::vector<IncomingMessage> take_messages(std::chrono::milliseconds hold,
                                             std::uint64_t generation, int limit = 0);
  std::size_t queued_count() const;
  // Replaces the listener (an empty one: none).
  void set_message_listener(MessageListener listener);

  void record_sent(std::uint64_t to, const std::string& text, std::uint64_t msg_id,
                   Transport transport = Transport::webclient);
  // Log entries after `since`; waits up to `wait` for one when there is none yet.
  std::vector<LogEntry> log_since(std::uint64_t since, std::chrono::milliseconds wait,
                                  bool outgoing_only) const;

  void add_fault(const std::string& path, Fault fault);
  std::optional<Fault> take_fault(const std::string& path);

  void count_request(const std::string& path);
  std::map<std::string, std::uint64_t> request_counts() const;

  // Back to the state at start: settings of the command line, no login, nothing queued or
  // logged, no faults, no counts. Waiting polls end.
  void reset();
  void shutdown();
  bool stopping() const;
  // Sleeps up to `ms`; false when shutdown cut it short.
  bool sleep_for(std::chrono::milliseconds ms) const;

 private:
  void make_roster_locked();
  void expire_if_due_locked(std::chrono::steady_clock::time_point now);
  std::size_t first_after_locked(std::uint64_t seq) const;

  const SimConfig initial_config_;
  const std::uint64_t seed_;
  const Account account_;

  mutable std::mutex mutex_;
  mutable std::condition_variable messages_cv_;  // queue, reset, shutdown
  mutable std::condition_variable log_cv_;       // log, reset, shutdown
  SimConfig config_;
  std::mt19937_64 rng_;
  std::shared_ptr<const Roster> roster_;
  std::optional<PendingLogin> login_;
  std::deque<std::string> old_qrsigs_;
  std::optional<Session> session_;
  std::deque<IncomingMessage> queue_;
  MessageListener listener_;
  std::vector<LogEntry> log_;
  std::uint64_t last_seq_ = 0;
  std::uint64_t next_msg_id_ = 0;
  std::uint64_t generation_ = 0;  // bumped by a session drop and by reset
  std::map<std::string, std::deque<Fault>> faults_;
  std::map<std::string, std::uint64_t> counts_;
  bool stopping_ = false;
};

}  // namespace tarnwick::sim
