#pragma once
// The process-wide records of the bot, in one object that the program entry creates and
// passes down (tests make a fresh one each).

#include <atomic>
#include <mutex>
#include <string>

#include "core/config.h"
#include "core/worker_threads.h"
#include "http/cookie_jar.h"
#include "http/web_request.h"
#include "ui/window_ops.h"

namespace tarnwick {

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
  // Stops the workers: wakes their pauses, cancels their requests in flight and joins them.
  ~BotContext();
  BotContext(const BotContext&) = delete;
  BotContext& operator=(const BotContext&) = delete;

  // Ends every worker now. The context is done with then: later starts start no worker and
  // its requests fail at once. The destructor calls it.
  void stop_workers();

  Config config;
  HttpEngine http;
  LoginState login;
  // The login phase's jar (the global CookieJar).
  CookieJar cookie_jar;
  WindowOps& ui;
  WorkerThreads workers;
  // True while a start command runs its handshake; a second press meanwhile is ignored.
  std::atomic<bool> handshake_running{false};
};

}  // namespace tarnwick
