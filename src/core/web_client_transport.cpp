#include "core/web_client_transport.h"

#include "core/bot_context.h"
#include "core/friend_list.h"
#include "core/login_handshake.h"
#include "core/poll.h"
#include "core/send.h"
#include "core/web_client_status.h"

namespace tarnwick {

namespace {

// The start, on its own thread: no request of it ever holds the window's thread.
void run_start(WebClient& web) {
  BotContext& ctx = web.ctx;
  set_login_phase(web, LoginPhase::kFetchingCode);
  Bytes image = fetch_qr_image(web);
  if (start_given_way(web)) return;
  ctx.ui.set_picture(image);
  // Without the code's image there is nothing to scan: waiting for a scan would only end
  // in an expiry that never was.
  if (!looks_like_image_file(image)) {
    if (!start_given_way(web)) set_login_phase(web, LoginPhase::kCodeFetchFailed);
    return;
  }
  if (!qr_login(web)) return;

  // The event list starts afresh with the new login before the worker can add a row.
  ctx.ui.run_on_window_thread([&ctx] { ctx.ui.list(ListId::kEventList).clear(); });
  std::string uin = login_snapshot(web.login).uin;
  // Counted from here, so the count holds the worker as soon as the start has ended.
  ++web.polling_workers;
  bool started = ctx.workers.start([&web, uin] {
    poll_worker(web, uin);
    --web.polling_workers;
  });
  if (!started) --web.polling_workers;
  load_friend_list(web);
}

void end_pending(WebClient& web) {
  --web.starts_pending;
  web.starts_pending.notify_all();
}

}  // namespace

void WebClientTransport::start() {
  WebClient& web = client_;
  // Two starts at once would share and overwrite each other's cookies: the newer one waits
  // for the older one, which gives way at its next step.
  const std::uint64_t press = ++web.newest_start;
  ++web.starts_pending;
  bool started = web.ctx.workers.start([&web, press] {
    {
      std::lock_guard turn(web.start_turn);
      if (web.newest_start.load() == press && !web.ctx.workers.stopping()) {
        web.running_start.store(press);
        run_start(web);
      }
    }
    end_pending(web);
  });
  if (!started) end_pending(web);
}

void WebClientTransport::stop() {
  // Every request in flight ends now, and every later one fails at once.
  cancel_requests(client_);
}

std::string WebClientTransport::account() const {
  return login_snapshot(client_.login).uin;
}

void WebClientTransport::load_friends() {
  load_friend_list(client_);
}

SendResult WebClientTransport::send_reply(const std::string& to, const std::string& text) {
  return WebClientReplies(client_).send_reply(to, text);
}

TransportState WebClientTransport::state() const {
  // A start under way may still show the phase of the one before it.
  const bool ended = !start_command_running(client_) && login_given_up(login_phase(client_));
  return {client_.ctx.status.phase(), ended};
}

}  // namespace tarnwick
