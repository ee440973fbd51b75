#pragma once
// The process-wide records of the bot, in one object that the program entry creates and
// passes down (tests make a fresh one each).

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/config.h"
#include "http/cookie_jar.h"
#include "http/web_request.h"
#include "ui/window_ops.h"

namespace tarnwick {

// The logged-in web client. Its text fields are read and written under `mutex`;
// client_cookies guards itself (CookieJar).
struct LoginState {
  mutable std::mutex mutex;
  std::string reserved;
  CookieJar client_cookies;
  std::string ptwebqq;
  std::string psessionid;
  std::string uin;
  std::string vfwebqq;
};

struct BotContext {
  BotContext(Config config, WindowOps& ui);
  ~BotContext();  // stops and joins the workers

  Config config;
  HttpEngine http;
  LoginState login;
  // The login phase's jar (the global CookieJar).
  CookieJar cookie_jar;
  WindowOps& ui;
};

}  // namespace tarnwick
