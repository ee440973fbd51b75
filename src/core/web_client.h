#pragma once
// The web client's records: the login's tokens and session jar, the request engines of its
// polls, sends and login steps, the login phase's jar and the count of starts. The web-client
// transport owns the one WebClient of a context, so every test starts from a fresh one.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "core/login_phase.h"
#include "http/cookie_jar.h"
#include "http/web_request.h"

namespace tarnwick {

struct BotContext;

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

struct WebClient {
  // The engines' limits and allowed redirect hosts come from ctx.config.
  explicit WebClient(BotContext& ctx);
  WebClient(const WebClient&) = delete;
  WebClient& operator=(const WebClient&) = delete;

  // What both transports share: the settings, the window, the status model, the workers and
  // the reply step's records.
  BotContext& ctx;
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
};

// True when the start that runs should end now: the workers stop, or a newer press came.
bool start_given_way(const WebClient& web);

// True while a start is under way.
bool start_command_running(const WebClient& web);
// Returns once no start is under way, without waking meanwhile. A stop of the context's
// workers ends a start under way, and with it this wait.
void wait_for_start_end(const WebClient& web);

// Ends every request in flight now; every later one fails at once.
void cancel_requests(WebClient& web);

// The exit cleanup: the tokens and cookies of the login do not outlive the program.
void forget_login(WebClient& web);

}  // namespace tarnwick
