#include "core/start_command.h"

#include "core/friend_list.h"
#include "core/login_handshake.h"
#include "core/onebot_link.h"
#include "core/poll.h"
#include "rules/rule_file.h"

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

void show_qr_command(BotContext& ctx) {
  clear_rule_file_note_if_found(ctx.status, rule_file_path(ctx.config.home));
  // With a OneBot implementation the account is already logged in there: connect instead.
  if (start_onebot_if_chosen(ctx)) return;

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

bool start_command_running(const BotContext& ctx) {
  return ctx.starts_pending.load() > 0;
}

void wait_for_start_end(const BotContext& ctx) {
  for (int pending = ctx.starts_pending.load(); pending != 0; pending = ctx.starts_pending.load()) {
    ctx.starts_pending.wait(pending);
  }
}

}  // namespace tarnwick
