#include <utility>

#include "core/bot_context.h"
#include "core/onebot_link.h"
#include "core/reply_step.h"

// The network thread's own answers: a message decided and sent where it was read, with the
// rules kept in memory; the worker hands this over once it has nothing of the connection's
// left to do first.
namespace tarnwick {

bool OneBotLink::answer_here(const Here& here, Job& job) {
  // A file that changed is read by the worker, and the messages after this one wait behind it
  // there.
  std::shared_ptr<const RuleSet> rules = kept_rules(ctx_);
  if (!rules) return false;
  std::optional<IncomingMessage> incoming = incoming_of(job, here.groups, here.account);
  if (!incoming) return true;
  std::vector<IncomingMessage> messages;
  messages.push_back(std::move(*incoming));
  here.lines->submit(decide_replies(ctx_, *rules, std::move(messages), here.account));
  return true;
}

void OneBotLink::answer_here_from_now(std::uint64_t generation) {
  {
    std::lock_guard lock(mutex_);
    if (here_ || closing_ || generation != generation_ || !lines_ || queued_messages_ > 0) return;
  }
  // The settings' and the rules' first reading may tell the status bar: here, not there.
  prepare_replies(ctx_);
  auto here = std::make_shared<Here>();
  here->generation = generation;
  here->account = account_;
  here->groups = worker_groups_.settings;
  std::lock_guard lock(mutex_);
  // Anything but finished replies queued meanwhile comes first, on this worker.
  if (here_ || closing_ || generation != generation_ || !lines_ ||
      jobs_.size() > queued_finished_) {
    return;
  }
  here->lines = lines_;
  here_ = std::move(here);
}

}  // namespace tarnwick
