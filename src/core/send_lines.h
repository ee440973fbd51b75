#pragma once
// Replies sent without waiting for each other's outcome, for a transport whose sends are
// answered later (OneBot): each conversation (a friend, a group) has its own line, in which a
// reply goes out only once the one before it has its outcome, so that a friend gets the
// replies in the order of the messages; lines do not wait for one another. A send that
// certainly did not go (may_retry) is tried once more after kSendRetryPauseMs; one whose
// outcome is unknown never is.

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/reply_step.h"

namespace tarnwick {

// Held by shared_ptr: a send under way keeps its lines alive until its outcome is in.
class SendLines : public std::enable_shared_from_this<SendLines> {
 public:
  // Starts one send of `reply.to_send` after `delay_ms`; `done` runs once with its outcome,
  // on any thread, possibly before start returns.
  using Start = std::function<void(const DecidedReply& reply, int delay_ms,
                                   std::function<void(SendResult)> done)>;
  // A reply whose column is final, handed on in each line's order; on any thread.
  using Finished = std::function<void(DecidedReply reply)>;

  // Sends under way at once, over all lines; more wait in their lines.
  static constexpr std::size_t kMaxInFlight = 32;
  // Replies waiting in all lines at most; more are not sent, and say so in their row.
  static constexpr std::size_t kMaxWaiting = 4096;

  SendLines(Start start, Finished finished);
  SendLines(const SendLines&) = delete;
  SendLines& operator=(const SendLines&) = delete;

  // Takes a batch in arrival order. A reply with nothing to send is finished as soon as the
  // replies before it in its line are.
  void submit(std::vector<DecidedReply> replies);
  // Replies not yet finished.
  std::size_t waiting() const;

 private:
  struct Entry {
    DecidedReply reply;
    bool retried = false;
  };
  struct Line {
    std::deque<Entry> entries;
    // The front entry's send is under way.
    bool sending = false;
  };
  // What to do once the lock is released.
  struct Steps {
    std::vector<std::string> to_start;  // lines whose front entry starts its send
    std::vector<DecidedReply> finished;
  };

  // With the lock held: finishes the line's front entries that send nothing, then readies
  // the first that does (started now when a slot is free, else queued for one).
  void advance(const std::string& key, Steps& steps);
  void run(Steps steps);
  void start_front(const std::string& key, int delay_ms);
  void on_done(const std::string& key, SendResult result);

  const Start start_;
  const Finished finished_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Line> lines_;
  // Lines whose front entry waits for a free slot, in the order they became ready.
  std::deque<std::string> ready_;
  std::size_t in_flight_ = 0;
  std::size_t waiting_ = 0;
};

// The line a message's reply goes in: its group, else its sender.
std::string conversation_key(const IncomingMessage& message);

}  // namespace tarnwick
