#pragma once
// The process-wide records of the bot, in one object that the program entry creates and
// passes down (tests make a fresh one each).

#include <atomic>
#include <memory>

#include "core/config.h"
#include "core/reply_state.h"
#include "core/status_model.h"
#include "core/worker_threads.h"
#include "ui/window_ops.h"

namespace tarnwick {

class OneBotLink;
class OneBotTransport;
class Transport;
class WebClientTransport;
struct WebClient;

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
  WindowOps& ui;

 private:
  BotContext(Config config, WindowOps& ui, StatusModel* status);
  std::unique_ptr<StatusModel> own_status_;

 public:
  // The only writer of the status bar's first part.
  StatusModel& status;
  // The start command's threads and the polling workers.
  WorkerThreads workers;
  // The reply step's guards, history and event numbering, shared by every transport.
  ReplyState replies;

  // The transport the last start chose; before the first one, the one the settings chose
  // when the context was made.
  Transport& transport() const { return *transport_.load(); }
  // Makes the transport the settings choose now (tarnwick.ini is read again) the context's
  // one, and returns it: the start command's step before each start.
  Transport& choose_transport();
  // The web client's records (its transport owns them), whichever transport is chosen.
  WebClient& web_client();

 private:
  // The OneBot transport's connection (idle unless the settings choose OneBot).
  std::unique_ptr<OneBotLink> onebot_link_;
  std::unique_ptr<WebClientTransport> web_client_;
  std::unique_ptr<OneBotTransport> onebot_;
  std::atomic<Transport*> transport_{nullptr};
};

// The exit cleanup: the tokens and cookies of the web client's login do not outlive the
// program.
void forget_login(BotContext& ctx);

}  // namespace tarnwick
