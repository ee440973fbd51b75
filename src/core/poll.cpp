#include "core/poll.h"

#include <algorithm>

#include "core/poll_pacing.h"
#include "core/protocol_requests.h"
#include "core/reply_rules.h"
#include "core/send.h"
#include "text/clock.h"
#include "ui/rule_file.h"
#include "ui/sort_report_list.h"

namespace tarnwick {

namespace {

// One handled message as its event row.
struct EventRow {
  std::string content;
  std::string sender;
  std::string clock;
  std::string reply;
};

// Row, cells and sort in one hop to the window's thread, so the window never shows half an
// event and two workers cannot interleave their rows.
void add_event_row(WindowOps& ui, const EventRow& event) {
  ui.run_on_window_thread([&] {
    ReportList& list = ui.list(ListId::kEventList);
    int row = list.insert_row(0, std::to_string(list.row_count() + 1));
    list.set_cell(row, 1, event.content);
    list.set_cell(row, 2, event.sender);
    list.set_cell(row, 3, event.clock);
    list.set_cell(row, 4, event.reply);
    sort_report_list(list, 0);
  });
}

}  // namespace

PollOutcome poll_once(BotContext& ctx) {
  LoginSnapshot login = login_snapshot(ctx.login);
  std::string body = form_body(poll2_json(login.ptwebqq, login.psessionid), false);
  Bytes response =
      web_request(ctx.http, poll2_url(ctx.config), kPost, body, &ctx.login.client_cookies);
  PollAnswer answer = read_poll_answer(response);
  if (answer.messages.empty()) return answer.outcome;

  // The rules are read once per answer, when it has arrived: a long poll can wait a minute,
  // and a rule saved meanwhile should answer the message that ends the wait.
  std::string rule_text = read_rule_text(rule_file_path(ctx.config.home));
  ClockSource clock = system_clock_source();
  for (const PollMessage& message : answer.messages) {
    if (ctx.workers.stopping()) break;
    EventRow event{message.content, message.sender, clock_text(clock),
                   reply_for(rule_text, message.content)};
    // An empty reply mutes its keyword: nothing goes out, the row still tells what came in.
    if (!event.reply.empty()) send_message(ctx, message.sender, event.reply);
    add_event_row(ctx.ui, event);
  }
  return answer.outcome;
}

void poll_worker(BotContext& ctx, std::string uin) {
  int failures = 0;
  while (!uin.empty() && !ctx.workers.stopping()) {
    PollOutcome outcome = poll_once(ctx);
    // Capped: only the first few failures change the pause.
    failures = outcome == PollOutcome::kFailed ? std::min(failures + 1, 1000) : 0;
    if (!ctx.workers.pause(poll_pause_ms(ctx.config, failures))) break;
  }
}

}  // namespace tarnwick
