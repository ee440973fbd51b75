#include "core/poll.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "core/bot_context.h"
#include "core/login_handshake.h"
#include "core/poll_pacing.h"
#include "core/protocol_requests.h"
#include "core/reply_step.h"
#include "core/send.h"
#include "core/web_client_status.h"

namespace tarnwick {

namespace {

// One failed poll is no news (a request cut by the network now and then); this many in a row,
// about two seconds with the growing pause, are an outage the user should see.
constexpr int kFailuresShown = 3;

PollOutcome poll_with(WebClient& web, const LoginSnapshot& login, bool* hung = nullptr) {
  BotContext& ctx = web.ctx;
  std::string body = form_body(poll2_json(login.ptwebqq, login.psessionid));
  RequestReach reach = RequestReach::kNotSent;
  const auto started = std::chrono::steady_clock::now();
  Bytes response = web_request(web.http, poll2_url(ctx.config),
                               {.method = kPost,
                                .body_text = body,
                                .cookie_jar = &web.login.client_cookies,
                                .reach = &reach});
  // Out without an answer for the server's whole hold and more: not a poll cut now and then.
  if (hung != nullptr) {
    *hung = reach == RequestReach::kUnanswered &&
            std::chrono::steady_clock::now() - started >=
                std::chrono::milliseconds(ctx.config.poll_hold_ms);
  }
  note_cookies_refused(web, web.login.client_cookies.refused_cookies());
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
  WebClientReplies replies(web);
  answer_messages(ctx, std::move(messages), replies);
  record_unanswered(ctx, rest);
  note_unanswered(web, rest.size());
  return answer.outcome;
}

// After the service dropped the session that `lost` held: logs in to the channel once more
// with the tokens the program holds. True when polling can go on (this worker or another one
// got a new session); false when the session is over and the user must scan again.
bool recover_session(WebClient& web, const LoginSnapshot& lost) {
  // One worker at a time; a worker that comes second finds the session already renewed (or
  // already given up) and does not log in again.
  std::lock_guard lock(web.login.renewal);
  LoginSnapshot now = login_snapshot(web.login);
  if (now.psessionid.empty()) return false;
  if (now.psessionid != lost.psessionid) return true;
  set_login_phase(web, LoginPhase::kReconnecting);
  if (channel_login(web)) {
    set_login_phase(web, LoginPhase::kOnline);
    return true;
  }
  // A newer login that went online meanwhile keeps this worker polling with its session.
  return !web.ctx.workers.stopping() && !end_lost_session(web, lost.psessionid);
}

}  // namespace

PollOutcome poll_once(WebClient& web) {
  return poll_with(web, login_snapshot(web.login));
}

void poll_worker(WebClient& web, std::string uin) {
  BotContext& ctx = web.ctx;
  int failures = 0;
  // Set from a renewed session until a poll goes through with it: a session that is lost
  // again at once is not renewed a second time.
  bool renewed = false;
  while (!uin.empty() && !ctx.workers.stopping()) {
    LoginSnapshot login = login_snapshot(web.login);
    // A session that was given up ends every worker that polled it.
    if (login.psessionid.empty()) break;
    bool hung = false;
    PollOutcome outcome = poll_with(web, login, &hung);
    // A start under way replaces the session (the service drops the old one when the new
    // code is confirmed): this worker polls with the new one once it is there.
    if (outcome == PollOutcome::kSessionLost && start_command_running(web)) {
      outcome = PollOutcome::kFailed;
    }
    if (outcome == PollOutcome::kSessionLost) {
      if (renewed) {
        if (ctx.workers.stopping() || end_lost_session(web, login.psessionid)) break;
        renewed = false;  // a newer login's session: poll with that one
      } else {
        if (!recover_session(web, login)) break;
        renewed = true;
      }
      failures = 0;
      continue;
    }
    if (outcome != PollOutcome::kFailed) renewed = false;
    // Capped: only the first few failures change the pause.
    failures = outcome == PollOutcome::kFailed ? std::min(failures + 1, 1000) : 0;
    if (hung) failures = std::max(failures, kFailuresShown);
    note_polls_failing(web, failures >= kFailuresShown);
    if (!ctx.workers.pause(poll_pause_ms(ctx.config, failures))) break;
  }
}

}  // namespace tarnwick
