#include "core/start_command.h"

#include "core/friend_list.h"
#include "core/login_handshake.h"
#include "core/onebot_link.h"
#include "core/poll.h"

namespace tarnwick {

namespace {

// The start, on its own thread: no request of it ever holds the window's thread.
void run_start(BotContext& ctx) {
  set_login_phase(ctx, LoginPhase::kFetchingCode);
  Bytes image = fetch_qr_image(ctx);
  ctx.ui.set_picture(image);
  // Without the code's image there is nothing to scan: waiting for a scan would only end
  // in an expiry that never was.
  if (!looks_like_image_file(image)) {
    if (!ctx.workers.stopping()) set_login_phase(ctx, LoginPhase::kCodeFetchFailed);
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

}  // namespace

void show_qr_command(BotContext& ctx) {
  // With a OneBot implementation the account is already logged in there: connect instead.
  if (start_onebot_if_chosen(ctx)) return;

  // A second start would share and overwrite the first one's cookies.
  if (ctx.handshake_running.exchange(true)) return;
  bool started = ctx.workers.start([&ctx] {
    run_start(ctx);
    ctx.handshake_running.store(false);
    ctx.handshake_running.notify_all();
  });
  if (!started) {
    ctx.handshake_running.store(false);
    ctx.handshake_running.notify_all();
  }
}

bool start_command_running(const BotContext& ctx) {
  return ctx.handshake_running.load();
}

void wait_for_start_end(const BotContext& ctx) {
  ctx.handshake_running.wait(true);
}

}  // namespace tarnwick
