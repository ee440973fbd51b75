#pragma once
// The one way a received message is answered, whichever transport brought it: the rules of
// word.ini choose the reply, the guards of tarnwick.ini's [reply] section decide whether it
// may go, the transport sends it, and the event list and the history record it. The
// transports differ only in how messages arrive and how a reply leaves (ReplyChannel).

#include <memory>
#include <string>
#include <vector>

#include "core/bot_context.h"
#include "core/send_result.h"
#include "rules/rule_set.h"
#include "text/clock.h"

namespace tarnwick {

// A friend's or a group member's message as a transport delivers it (local text).
struct IncomingMessage {
  std::string sender;   // the friend's (or member's) account number, decimal
  std::string content;  // the plain text that is matched against the keywords
  // The text as the event row shows it (e.g. with placeholders for pictures); empty: content.
  std::string shown;
  // The group it was written in, decimal; empty for a friend's private message.
  std::string group;
  // The message speaks to the bot: every friend's does, a group's when it mentions the bot.
  // One that does not is answered only when its text is exactly a keyword (never by the
  // fallback), and leaves no row otherwise: a busy group would bury the event list.
  bool addressed = true;
};

// The event list's sender column for a message: the account number, followed by
// "@<group>" for a group member's message.
std::string sender_column(const IncomingMessage& message);

// How a transport sends a reply. Called on the worker that received the messages.
class ReplyChannel {
 public:
  virtual ~ReplyChannel() = default;
  virtual SendResult send_reply(const std::string& to, const std::string& text) = 0;
  // A reply into `group` to its member `to`. A transport without groups never gets one.
  virtual SendResult send_group_reply(const std::string& group, const std::string& to,
                                      const std::string& text) {
    (void)group;
    (void)to;
    (void)text;
    return {SendOutcome::kNotSent, "不支持群消息"};
  }
  // The bot's own account number as this transport knows it (decimal; "" when unknown). A
  // message from it is never answered, so that the bot cannot answer itself.
  virtual std::string own_account() const { return {}; }
};

// A send that certainly did not go through (may_retry) is tried once more after this pause
// (cut short when the context stops).
inline constexpr int kSendRetryPauseMs = 500;

// A message whose reply has been chosen and let through or held by the guards: what is left
// is the send (when `to_send` is not empty) and the record.
struct DecidedReply {
  IncomingMessage message;
  // When it was handled: the row's clock and the history line's time.
  LocalTime time;
  // The reply to send; empty: nothing to send, `column` is final.
  std::string to_send;
  // The row's reply column: what was answered, a muted keyword's "", or the reply behind the
  // mark of why it was not sent. Set by sent_column() once a send's outcome is known.
  std::string column;
};

// Chooses and guards the replies of one batch in arrival order, reading word.ini once (a
// rule saved while a transport waited answers the message that ended the wait). An empty
// reply mutes its keyword. A message that is not addressed and is not a keyword as a whole
// is left out: it gets no row. `own_account` as ReplyChannel::own_account gives it.
// The messages are moved into the decided replies: a message may be megabytes long.
std::vector<DecidedReply> decide_replies(BotContext& ctx, std::vector<IncomingMessage> messages,
                                         const std::string& own_account);

// The same with rules the caller holds (kept_rules), for a thread that must not read the
// file: nothing here waits on the disk or the window once prepare_replies has run.
std::vector<DecidedReply> decide_replies(BotContext& ctx, const RuleSet& rules,
                                         std::vector<IncomingMessage> messages,
                                         const std::string& own_account);
// Reads what deciding needs that may wait or tell the status bar: the [reply] settings and
// word.ini as it is now.
void prepare_replies(BotContext& ctx);
// word.ini's rules as last read when the file is still that version (one stat); null when
// only a read can tell (see RuleCache::kept).
std::shared_ptr<const RuleSet> kept_rules(BotContext& ctx);

// The reply column of a reply whose send ended with `result`.
std::string sent_column(const SendResult& result, const std::string& text);

// The rows of decided replies in one window hop, then their history lines, in one turn
// against other batches. The texts move into the rows.
void record_replies(BotContext& ctx, std::vector<DecidedReply> replies);

// Answers one batch of messages in arrival order: reads word.ini once (a rule saved while a
// transport waited answers the message that ended the wait), lets the guards pass or hold
// each non-empty reply (an empty reply mutes its keyword), sends what passed through
// `channel` (one that may_retry once more after kSendRetryPauseMs), and adds the batch's event
// rows in one window hop, then the same events to the history. A reply that was not sent
// shows in its row behind a mark that says why. Stops early when the context stops its
// workers; the rows of the messages handled so far are still added.
//
// The first call reads the [reply] and [history] settings of tarnwick.ini for the context
// and names any unusable one in the status bar.
void answer_messages(BotContext& ctx, std::vector<IncomingMessage> messages, ReplyChannel& channel);

// Rows and history lines for messages that get no answer because they came with too many
// others: nothing is sent, the reply column holds "[未回复：消息太多]". Added after the rows of the
// batch that was answered, so the record keeps the arrival order; nothing once the context
// stops its workers.
void record_unanswered(BotContext& ctx, std::vector<IncomingMessage> messages);

}  // namespace tarnwick
