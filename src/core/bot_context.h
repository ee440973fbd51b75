#pragma once
// The process-wide records of the bot, in one object that the program entry creates and
// passes down (tests make a fresh one each).

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "core/config.h"
#include "core/login_phase.h"
#include "core/reply_state.h"
#include "core/status_model.h"
#include "core/worker_threads.h"
#include "http/cookie_jar.h"
#include "http/web_request.h"
#include "ui/window_ops.h"

namespace tarnwick {

class OneBotLink;
class OneBotTransport;
class Transport;
class WebClientTransport;

// The logged-in web client. Its text fields are read and written under `mutex`, each read
// of the fields a poll cycle or a send needs taken as one snapshot; client_cookies guards
// itself (CookieJar).
struct LoginState {
  mutable std::mutex mutex;
  std::string reserved;
  CookieJar client_cookies;
  std::string ptwebqq;
  std::string psessionid;
  std::string uin;
  std::string vfwebqq;

  // Where the login stands (the status model shows it; set_login_phase changes both).
  LoginPhase phase = LoginPhase::kIdle;
  // Messages this login left unanswered because too many came at once.
  std::uint64_t unanswered = 0;
  // The session jar's count of refused cookies when last told (note_cookies_refused).
  std::size_t cookies_refused_seen = 0;
  // Held by the worker that renews a lost session, so that workers polling the same session
  // renew it once.
  std::mutex renewal;
};

// The fields one request needs, copied under the lock.
struct LoginSnapshot {
  std::string ptwebqq;
  std::string psessionid;
  std::string uin;
  std::string vfwebqq;
};
LoginSnapshot login_snapshot(const LoginState& login);

struct BotContext {
  BotContext(Config config, WindowOps& ui);
  // With a status model that outlives the context: the window's, which says things before
  // the context is made.
  BotContext(Config config, WindowOps& ui, StatusModel& status);
  // Stops the workers: wakes their pauses, cancels their requests in flight and joins them.
  ~BotContext();
  BotContext(const BotContext&) = delete;
  BotContext& operator=(const BotContext&) = delete;

  // Ends every worker now. The context is done with then: later starts start no worker and
  // its requests fail at once. The destructor calls it.
  void stop_workers();

  Config config;
  // The polls: each one ends after the server's hold time and a margin.
  HttpEngine http;
  // The sends: each one ends after config.send_limit_ms.
  HttpEngine send_http;
  // The login's and the friend list's requests: each one ends after config.login_step_limit_ms
  // at the latest, however slowly its server answers.
  HttpEngine login_http;
  LoginState login;
  // The login phase's jar (the global CookieJar).
  CookieJar cookie_jar;
  WindowOps& ui;

 private:
  BotContext(Config config, WindowOps& ui, StatusModel* status);
  std::unique_ptr<StatusModel> own_status_;

 public:
  // The only writer of the status bar's first part.
  StatusModel& status;
  // The start command's threads and the polling workers.
  WorkerThreads workers;
  // How many polling workers run now (started and not yet ended).
  std::atomic<int> polling_workers{0};
  // Starts pressed and not yet ended: the one that runs and a newer one that waits for it.
  std::atomic<int> starts_pending{0};
  // The newest press's number, and the number of the start that runs (under start_turn). A
  // start that is no longer the newest gives way at its next step: a second press shows a
  // new code instead of waiting for the first.
  std::atomic<std::uint64_t> newest_start{0};
  std::atomic<std::uint64_t> running_start{0};
  std::mutex start_turn;
  // The reply step's guards, history and event numbering, shared by every transport.
  ReplyState replies;

  // The transport the last start chose; before the first one, the one the settings chose
  // when the context was made.
  Transport& transport() const { return *transport_.load(); }
  // Makes the transport the settings choose now (tarnwick.ini is read again) the context's
  // one, and returns it: the start command's step before each start.
  Transport& choose_transport();

 private:
  // The OneBot transport's connection (idle unless the settings choose OneBot).
  std::unique_ptr<OneBotLink> onebot_link_;
  std::unique_ptr<WebClientTransport> web_client_;
  std::unique_ptr<OneBotTransport> onebot_;
  std::atomic<Transport*> transport_{nullptr};
};

// True when the start that runs should end now: the workers stop, or a newer press came.
inline bool start_given_way(const BotContext& ctx) {
  return ctx.workers.stopping() || ctx.newest_start.load() != ctx.running_start.load();
}

// The one way the login's phase changes: records it and reports its text to the status
// model (a new start clears the notes of the login before it). Any thread; never call it while
// holding a lock that the window's thread may wait for.
void set_login_phase(BotContext& ctx, LoginPhase phase);
LoginPhase login_phase(const BotContext& ctx);
// The web client's facts for the status model. The status bar counts the friends the list leaves
// out, and the received messages that got no answer because one poll answer brought too many; both
// start again at each login.
void note_friends_not_listed(BotContext& ctx, std::size_t count);
void note_friend_list_failed(BotContext& ctx, bool failed);
void note_unanswered(BotContext& ctx, std::uint64_t count);
// `refused_total` is the session jar's count of cookies its bounds refused: when it grew, the
// status bar says so (once per login; a server that keeps trying is not news).
void note_cookies_refused(BotContext& ctx, std::size_t refused_total);
// While the poll worker's requests keep failing (no answer, garbage, an error page), the status
// bar says that nothing comes through, so a logged-in text does not stand over an outage; it
// goes when a poll goes through again.
void note_polls_failing(BotContext& ctx, bool failing);
// The same note for sends: one that got no answer within its limit shows it until a send goes
// through again.
void note_sends_unanswered(BotContext& ctx, bool unanswered);

// The session `psessionid` is over: when it is still the login's, it is forgotten (every worker
// polling it stops) and the phase becomes kSessionEnded, in one step, so a newer login that
// went online meanwhile keeps its session and its status. True when it was still the login's.
bool end_lost_session(BotContext& ctx, const std::string& psessionid);

// The exit cleanup: the tokens and cookies of the login do not outlive the program.
void forget_login(BotContext& ctx);

}  // namespace tarnwick
