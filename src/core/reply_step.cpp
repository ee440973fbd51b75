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

// A reply let through by the guards goes to `to_send`; one held shows behind the guard's mark.
void guard_chosen(BotContext& ctx, const ReplySettings& settings, const std::string& own_account,
                  const ChosenReply& chosen, DecidedReply& decided) {
  if (chosen.text.empty()) return;
  const IncomingMessage& message = decided.message;
  ReplyVerdict verdict =
      ctx.replies.guards.admit(settings, message.sender, message.group, own_account, chosen.text,
                               chosen.fallback, std::chrono::steady_clock::now());
  if (verdict != ReplyVerdict::kSend) {
    decided.column = verdict_mark(verdict) + chosen.text;
    return;
  }
  decided.to_send = chosen.text;
}

// Sends through `channel`, once more after a pause when the first certainly did not go.
SendResult send_once_or_twice(BotContext& ctx, ReplyChannel& channel, const DecidedReply& decided) {
  const IncomingMessage& message = decided.message;
  auto send = [&] {
    return message.group.empty()
               ? channel.send_reply(message.sender, decided.to_send)
               : channel.send_group_reply(message.group, message.sender, decided.to_send);
  };
  SendResult result = send();
  if (may_retry(result) && ctx.workers.pause(kSendRetryPauseMs)) result = send();
  return result;
}

// The batch's rows, then its history lines, in one turn against other batches: the lines
// follow the rows' order. `history` reads its texts from `rows`: the lines are made before
// the rows' texts move into the list, so a long message is not copied for either.
void record_events(BotContext& ctx, const ReplySettings& settings, std::vector<EventRow> rows,
                   const std::vector<HistoryEvent>& history) {
  std::lock_guard order(ctx.replies.record_order);
  const bool write_history = settings.history_enabled && !history.empty();
  HistoryLines lines;
  if (write_history) lines = history_lines(ctx.config.home, history);
  add_event_rows(ctx.ui, ctx.replies.last_event_number, settings.event_list_limit, std::move(rows));
  if (!write_history) return;
  // In the same turn, so that the note follows the writes' order: it goes with the next
  // write that succeeds.
  const std::string failure = ctx.replies.history.write(ctx.config.home, lines);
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

std::vector<DecidedReply> decide_replies(BotContext& ctx, std::vector<IncomingMessage> messages,
                                         const std::string& own_account) {
  if (messages.empty()) return {};
  // Held for the batch: a rule saved meanwhile answers from the next batch on.
  const std::shared_ptr<const RuleSet> rule_set = current_rules(ctx);
  return decide_replies(ctx, *rule_set, std::move(messages), own_account);
}

void prepare_replies(BotContext& ctx) {
  reply_settings(ctx);
  current_rules(ctx);
}

std::shared_ptr<const RuleSet> kept_rules(BotContext& ctx) {
  return ctx.replies.rules.kept(rule_file_path(ctx.config.home));
}

std::vector<DecidedReply> decide_replies(BotContext& ctx, const RuleSet& rules,
                                         std::vector<IncomingMessage> messages,
                                         const std::string& own_account) {
  std::vector<DecidedReply> decided;
  const ReplySettings& settings = reply_settings(ctx);
  decided.reserve(messages.size());
  for (IncomingMessage& message : messages) {
    ChosenReply chosen = choose_reply(rules, message.content, ctx.replies.pick);
    // A message that does not speak to the bot is answered only when it is a keyword
    // exactly: a keyword merely found in a group's chatter is no question to the bot.
    if (!message.addressed && (chosen.fallback || !chosen.whole_text)) continue;
    // One reading of the clock for the row and its history line.
    DecidedReply& one =
        decided.emplace_back(DecidedReply{std::move(message), system_local_time(), {}, {}});
    guard_chosen(ctx, settings, own_account, chosen, one);
  }
  return decided;
}

std::string sent_column(const SendResult& result, const std::string& text) {
  if (result.sent()) return text;
  return send_mark(result) + " " + text;
}

void record_replies(BotContext& ctx, std::vector<DecidedReply> replies) {
  if (replies.empty()) return;
  const ReplySettings& settings = reply_settings(ctx);
  std::vector<EventRow> rows;
  rows.reserve(replies.size());
  for (DecidedReply& decided : replies) {
    IncomingMessage& message = decided.message;
    const LocalTime now = decided.time;
    std::string& content = message.shown.empty() ? message.content : message.shown;
    rows.push_back({std::move(content), sender_column(message), clock_text([&now] { return now; }),
                    std::move(decided.column)});
  }
  // Made once the rows stand where they stay until they are recorded: the lines read their
  // texts there.
  std::vector<HistoryEvent> history;
  if (settings.history_enabled) {
    history.reserve(replies.size());
    for (std::size_t i = 0; i < replies.size(); ++i) {
      const IncomingMessage& message = replies[i].message;
      history.push_back(
          {replies[i].time, message.sender, rows[i].content, rows[i].reply, message.group});
    }
  }
  record_events(ctx, settings, std::move(rows), history);
}

void answer_messages(BotContext& ctx, std::vector<IncomingMessage> messages,
                     ReplyChannel& channel) {
  std::vector<DecidedReply> decided =
      decide_replies(ctx, std::move(messages), channel.own_account());
  std::size_t handled = 0;
  for (DecidedReply& one : decided) {
    if (ctx.workers.stopping()) break;
    if (!one.to_send.empty()) {
      one.column = sent_column(send_once_or_twice(ctx, channel, one), one.to_send);
    }
    ++handled;
  }
  decided.resize(handled);
  record_replies(ctx, std::move(decided));
}

void record_unanswered(BotContext& ctx, std::vector<IncomingMessage> messages) {
  if (messages.empty() || ctx.workers.stopping()) return;
  const LocalTime now = system_local_time();
  std::vector<DecidedReply> rows;
  rows.reserve(messages.size());
  for (IncomingMessage& message : messages) {
    rows.push_back({std::move(message), now, {}, kTooManyMark});
  }
  record_replies(ctx, std::move(rows));
}

}  // namespace tarnwick
