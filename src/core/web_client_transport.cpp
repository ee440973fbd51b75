#include "core/web_client_transport.h"

#include "core/bot_context.h"
#include "core/friend_list.h"
#include "core/login_handshake.h"
#include "core/poll.h"
#include "core/send.h"
#include "core/start_command.h"

namespace tarnwick {

namespace {

// The start, on its own thread: no request of it ever holds the window's thread.
void run_start(BotContext& ctx) {
  set_login_phase(ctx, LoginPhase::kFetchingCode);
  Bytes image = fetch_qr_image(ctx);
  if (start_given_way(ctx)) return;
  ctx.ui.set_picture(image);
  // Without the code's image there is nothing to scan: waiting for a scan would only end
  // in an expiry that never was.
  if (!looks_like_image_file(image)) {
    if (!start_given_way(ctx)) set_login_phase(ctx, LoginPhase::kCodeFetchFailed);
    return;
  }
  if (!qr_login(ctx)) return;

  // The event list starts afresh with the new login before the worker can add a row.
  ctx.ui.run_on_window_thread([&ctx] { ctx.ui.list(ListId::kEventList).clear(); });
  std::string uin = login_snapshot(ctx.login).uin;
  // Counted from here, so the count holds the worker as soon as the start has ended.
  ++ctx.polling_workers;
  bool started = ctx.workers.start([&ctx, uin] {
    poll_worker(ctx, uin);
    --ctx.polling_workers;
  });
  if (!started) --ctx.polling_workers;
  load_friend_list(ctx);
}

void end_pending(BotContext& ctx) {
  --ctx.starts_pending;
  ctx.starts_pending.notify_all();
}

}  // namespace

void WebClientTransport::start() {
  BotContext& ctx = ctx_;
  // Two starts at once would share and overwrite each other's cookies: the newer one waits
  // for the older one, which gives way at its next step.
  const std::uint64_t press = ++ctx.newest_start;
  ++ctx.starts_pending;
  bool started = ctx.workers.start([&ctx, press] {
    {
      std::lock_guard turn(ctx.start_turn);
      if (ctx.newest_start.load() == press && !ctx.workers.stopping()) {
        ctx.running_start.store(press);
        run_start(ctx);
      }
    }
    end_pending(ctx);
  });
  if (!started) end_pending(ctx);
}

void WebClientTransport::stop() {
  // Every request in flight ends now, and every later one fails at once.
  ctx_.http.cancel_all();
  ctx_.send_http.cancel_all();
  ctx_.login_http.cancel_all();
}

std::string WebClientTransport::account() const {
  return login_snapshot(ctx_.login).uin;
}

void WebClientTransport::load_friends() {
  load_friend_list(ctx_);
}

SendResult WebClientTransport::send_reply(const std::string& to, const std::string& text) {
  return WebClientReplies(ctx_).send_reply(to, text);
}

TransportState WebClientTransport::state() const {
  // A start under way may still show the phase of the one before it.
  const bool ended = !start_command_running(ctx_) && login_given_up(login_phase(ctx_));
  return {ctx_.status.phase(), ended};
}

}  // namespace tarnwick
