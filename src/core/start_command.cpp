#include "core/start_command.h"

#include "core/friend_list.h"
#include "core/login_handshake.h"
#include "core/poll.h"

namespace tarnwick {

namespace {

// Holds the context's handshake flag for one command.
class HandshakeGuard {
 public:
  explicit HandshakeGuard(std::atomic<bool>& flag) : flag_(flag), owned_(!flag.exchange(true)) {}
  ~HandshakeGuard() {
    if (owned_) flag_.store(false);
  }
  HandshakeGuard(const HandshakeGuard&) = delete;
  HandshakeGuard& operator=(const HandshakeGuard&) = delete;
  bool owned() const { return owned_; }

 private:
  std::atomic<bool>& flag_;
  bool owned_;
};

}  // namespace

void show_qr_command(BotContext& ctx) {
  // The login's waits handle window events, so the button can be pressed again meanwhile;
  // a second handshake would share and overwrite the first one's cookies.
  HandshakeGuard guard(ctx.handshake_running);
  if (!guard.owned()) return;

  ctx.ui.set_picture(fetch_qr_image(ctx));
  if (!qr_login(ctx)) return;

  std::string uin = login_snapshot(ctx.login).uin;
  ctx.workers.start([&ctx, uin] { poll_worker(ctx, uin); });
  load_friend_list(ctx);
}

}  // namespace tarnwick
