#include "core/poll.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "core/login_handshake.h"
#include "core/poll_pacing.h"
#include "core/protocol_requests.h"
#include "core/reply_step.h"
#include "core/send.h"
#include "core/start_command.h"

namespace tarnwick {

namespace {

// One failed poll is no news (a request cut by the network now and then); this many in a row,
// about two seconds with the growing pause, are an outage the user should see.
constexpr int kFailuresShown = 3;

PollOutcome poll_with(BotContext& ctx, const LoginSnapshot& login, bool* hung = nullptr) {
  std::string body = form_body(poll2_json(login.ptwebqq, login.psessionid));
  RequestReach reach = RequestReach::kNotSent;
  const auto started = std::chrono::steady_clock::now();
  Bytes response = web_request(ctx.http, poll2_url(ctx.config),
                               {.method = kPost,
                                .body_text = body,
                                .cookie_jar = &ctx.login.client_cookies,
                                .reach = &reach});
  // Out without an answer for the server's whole hold and more: not a poll cut now and then.
  if (hung != nullptr) {
    *hung = reach == RequestReach::kUnanswered &&
            std::chrono::steady_clock::now() - started >=
                std::chrono::milliseconds(ctx.config.poll_hold_ms);
  }
  note_cookies_refused(ctx, ctx.login.client_cookies.refused_cookies());
  PollAnswer answer = read_poll_answer(response);
  if (answer.messages.empty()) return answer.outcome;

  // One answer is answered up to the configured count; the rest get their rows and history
  // lines, marked as not answered, and are counted in the status bar.
  const std::size_t limit = static_cast<std::size_t>(std::max(ctx.config.replies_per_answer, 0));
  const std::size_t taken = std::min(answer.messages.size(), limit);
  std::vector<IncomingMessage> messages;
  messages.reserve(answer.messages.size());
  for (PollMessage& message : answer.messages) {
    messages.push_back({std::move(message.sender), std::move(message.content), {}});
  }
  std::vector<IncomingMessage> rest(std::make_move_iterator(messages.begin() + taken),
                                    std::make_move_iterator(messages.end()));
  messages.resize(taken);
  WebClientReplies replies(ctx);
  answer_messages(ctx, messages, replies);
  record_unanswered(ctx, rest);
  note_unanswered(ctx, rest.size());
  return answer.outcome;
}

// After the service dropped the session that `lost` held: logs in to the channel once more
// with the tokens the program holds. True when polling can go on (this worker or another one
// got a new session); false when the session is over and the user must scan again.
bool recover_session(BotContext& ctx, const LoginSnapshot& lost) {
  // One worker at a time; a worker that comes second finds the session already renewed (or
  // already given up) and does not log in again.
  std::lock_guard lock(ctx.login.renewal);
  LoginSnapshot now = login_snapshot(ctx.login);
  if (now.psessionid.empty()) return false;
  if (now.psessionid != lost.psessionid) return true;
  set_login_phase(ctx, LoginPhase::kReconnecting);
  if (channel_login(ctx)) {
    set_login_phase(ctx, LoginPhase::kOnline);
    return true;
  }
  // A newer login that went online meanwhile keeps this worker polling with its session.
  return !ctx.workers.stopping() && !end_lost_session(ctx, lost.psessionid);
}

}  // namespace

PollOutcome poll_once(BotContext& ctx) {
  return poll_with(ctx, login_snapshot(ctx.login));
}

void poll_worker(BotContext& ctx, std::string uin) {
  int failures = 0;
  // Set from a renewed session until a poll goes through with it: a session that is lost
  // again at once is not renewed a second time.
  bool renewed = false;
  while (!uin.empty() && !ctx.workers.stopping()) {
    LoginSnapshot login = login_snapshot(ctx.login);
    // A session that was given up ends every worker that polled it.
    if (login.psessionid.empty()) break;
    bool hung = false;
    PollOutcome outcome = poll_with(ctx, login, &hung);
    // A start under way replaces the session (the service drops the old one when the new
    // code is confirmed): this worker polls with the new one once it is there.
    if (outcome == PollOutcome::kSessionLost && start_command_running(ctx)) {
      outcome = PollOutcome::kFailed;
    }
    if (outcome == PollOutcome::kSessionLost) {
      if (renewed) {
        if (ctx.workers.stopping() || end_lost_session(ctx, login.psessionid)) break;
        renewed = false;  // a newer login's session: poll with that one
      } else {
        if (!recover_session(ctx, login)) break;
        renewed = true;
      }
      failures = 0;
      continue;
    }
    if (outcome != PollOutcome::kFailed) renewed = false;
    // Capped: only the first few failures change the pause.
    failures = outcome == PollOutcome::kFailed ? std::min(failures + 1, 1000) : 0;
    if (hung) failures = std::max(failures, kFailuresShown);
    note_polls_failing(ctx, failures >= kFailuresShown);
    if (!ctx.workers.pause(poll_pause_ms(ctx.config, failures))) break;
  }
}

}  // namespace tarnwick
