#include "core/reply_step.h"

#include <chrono>

#include "core/event_rows.h"
#include "core/reply_rules.h"
#include "rules/rule_file.h"
#include "text/clock.h"

namespace tarnwick {

namespace {

// The reply column of a message that came with too many others to be answered.
constexpr char kTooManyMark[] = "[未回复：消息太多]";

// The context's reply settings, read on the first call; the thread that reads them tells
// the user about unusable ones.
const ReplySettings& reply_settings(BotContext& ctx) {
  std::string ignored;
  std::call_once(ctx.replies.settings_read, [&] {
    ReplySettingsRead read = read_reply_settings(ctx.config.settings);
    ctx.replies.settings = read.settings;
    ignored = ignored_settings_text(read.ignored);
  });
  if (!ignored.empty()) ctx.status.set_note(StatusNote::kSettingsIgnored, ignored);
  return ctx.replies.settings;
}

// What the reply column shows for `chosen`: the reply as sent, a muted keyword's "", or the
// reply behind the mark of why it was not sent.
std::string send_chosen(BotContext& ctx, const ReplySettings& settings, ReplyChannel& channel,
                        const std::string& own_account, const IncomingMessage& message,
                        const ChosenReply& chosen) {
  if (chosen.text.empty()) return {};
  ReplyVerdict verdict =
      ctx.replies.guards.admit(settings, message.sender, message.group, own_account, chosen.text,
                               chosen.fallback, std::chrono::steady_clock::now());
  if (verdict != ReplyVerdict::kSend) return verdict_mark(verdict) + chosen.text;

  auto send = [&] {
    return message.group.empty()
               ? channel.send_reply(message.sender, chosen.text)
               : channel.send_group_reply(message.group, message.sender, chosen.text);
  };
  SendResult result = send();
  if (may_retry(result) && ctx.workers.pause(kSendRetryPauseMs)) result = send();
  if (result.sent()) return chosen.text;
  return send_mark(result) + " " + chosen.text;
}

// The batch's rows, then its history lines, in one turn against other batches: the lines
// follow the rows' order.
void record_events(BotContext& ctx, const ReplySettings& settings,
                   const std::vector<EventRow>& rows, const std::vector<HistoryEvent>& history) {
  std::lock_guard order(ctx.replies.record_order);
  add_event_rows(ctx.ui, ctx.replies.last_event_number, settings.event_list_limit, rows);
  if (!settings.history_enabled || history.empty()) return;
  // In the same turn, so that the note follows the writes' order: it goes with the next
  // write that succeeds.
  const std::string failure = ctx.replies.history.append(ctx.config.home, history);
  ctx.status.set_note(StatusNote::kHistoryNotWritten,
                      failure.empty() ? std::string() : history_not_written_note(failure));
}

// word.ini's rules as the file is now. Each version of the file read tells the status model
// whether it has patterns that do not compile, and whether it is there at all.
std::shared_ptr<const RuleSet> current_rules(BotContext& ctx) {
  const std::string path = rule_file_path(ctx.config.home);
  RuleCache::Rules rules = ctx.replies.rules.rules(path);
  if (rules.reloaded) {
    const auto& bad = rules.set->bad_patterns();
    ctx.status.set_note(StatusNote::kBadPatterns,
                        bad.empty() ? std::string() : bad_patterns_text(bad));
    clear_rule_file_note_if_found(ctx.status, path);
  }
  return std::move(rules.set);
}

}  // namespace

std::string sender_column(const IncomingMessage& message) {
  return message.group.empty() ? message.sender : message.sender + "@" + message.group;
}

void answer_messages(BotContext& ctx, const std::vector<IncomingMessage>& messages,
                     ReplyChannel& channel) {
  if (messages.empty()) return;
  // Held for the batch: a rule saved meanwhile answers from the next batch on.
  const std::shared_ptr<const RuleSet> rule_set = current_rules(ctx);
  const RuleSet& rules = *rule_set;
  const ReplySettings& settings = reply_settings(ctx);
  const std::string own_account = channel.own_account();
  std::vector<EventRow> rows;
  rows.reserve(messages.size());
  std::vector<HistoryEvent> history;
  if (settings.history_enabled) history.reserve(messages.size());
  for (const IncomingMessage& message : messages) {
    if (ctx.workers.stopping()) break;
    // One reading of the clock for the row and its history line.
    const LocalTime now = system_local_time();
    ChosenReply chosen = choose_reply(rules, message.content, ctx.replies.pick);
    // A message that does not speak to the bot is answered only when it is a keyword
    // exactly: a keyword merely found in a group's chatter is no question to the bot.
    if (!message.addressed && (chosen.fallback || !chosen.whole_text)) continue;
    std::string reply = send_chosen(ctx, settings, channel, own_account, message, chosen);
    EventRow row{message.shown.empty() ? message.content : message.shown, sender_column(message),
                 clock_text([&now] { return now; }), std::move(reply)};
    if (settings.history_enabled) {
      history.push_back({now, message.sender, row.content, row.reply, message.group});
    }
    rows.push_back(std::move(row));
  }
  record_events(ctx, settings, rows, history);
}

void record_unanswered(BotContext& ctx, const std::vector<IncomingMessage>& messages) {
  if (messages.empty() || ctx.workers.stopping()) return;
  const ReplySettings& settings = reply_settings(ctx);
  const LocalTime now = system_local_time();
  const std::string clock = clock_text([&now] { return now; });
  std::vector<EventRow> rows;
  rows.reserve(messages.size());
  std::vector<HistoryEvent> history;
  if (settings.history_enabled) history.reserve(messages.size());
  for (const IncomingMessage& message : messages) {
    EventRow row{message.shown.empty() ? message.content : message.shown, sender_column(message),
                 clock, kTooManyMark};
    if (settings.history_enabled) {
      history.push_back({now, message.sender, row.content, row.reply, message.group});
    }
    rows.push_back(std::move(row));
  }
  record_events(ctx, settings, rows, history);
}

}  // namespace tarnwick
