#pragma once
// The OneBot v11 transport of the bot: the start command's connection to a OneBot
// implementation, kept in BotContext. Friends' private messages go through the shared reply
// step; the status bar follows the connection; the friend list is loaded at every connect.
//
// Threads: the client's own thread reads the WebSocket. While the connection is settled it
// decides a message's reply itself (rules kept in memory, guards) and sends it at once, so a
// message costs no thread crossing on its way; what may wait on the disk or the window stays
// off that thread. One worker (of the context's WorkerThreads) takes the rest in order: status
// texts, the account and the friend list, messages while the connection settles or word.ini
// changed (until it caught up, in order), and the rows and history lines of the replies whose
// outcome is known, gathered a few milliseconds so that a burst wakes it once per batch. The
// replies go out through SendLines without waiting for each other's answers (a friend's in
// order). The window's thread starts and stops.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <variant>
#include <vector>

#include "core/onebot_settings.h"
#include "core/send_lines.h"
#include "core/send_result.h"
#include "onebot/api_calls.h"
#include "onebot/client.h"

namespace tarnwick {

struct BotContext;

class OneBotLink {
 public:
  explicit OneBotLink(BotContext& ctx);
  // Stops.
  ~OneBotLink();
  OneBotLink(const OneBotLink&) = delete;
  OneBotLink& operator=(const OneBotLink&) = delete;

  // Connects with these settings, replacing a connection of an earlier start. Both lists
  // are emptied first.
  void start(const OneBotSettings& settings);
  // Ends the connection and the worker's waits now (the context joins the worker).
  void stop();
  // True when the last start's connection will not be tried again by itself: its address
  // is unusable or its token was refused. The status bar says which before this turns true.
  bool given_up() const { return given_up_.load(); }
  // The account the connection serves, as get_login_info said ("" until then).
  std::string account() const;
  // Has the worker fetch the friend list again (while connected).
  void reload_friends();
  // A reply to a friend over the last start's connection, waiting for its answer.
  SendResult send_private(const std::string& to, const std::string& text);

  // Messages queued for the worker at most; more are dropped (a flood must not eat memory)
  // and counted in the status bar.
  static constexpr std::size_t kMaxQueuedMessages = 1024;

 private:
  struct Connected {};
  struct ReloadFriends {};
  // A reply whose outcome is known, to be recorded; of any start, even after stop().
  struct Finished {
    DecidedReply reply;
  };
  using Job = std::variant<onebot::LinkStatus, Connected, ReloadFriends, onebot::PrivateMessage,
                           onebot::GroupMessage, Finished>;
  struct QueuedJob {
    std::uint64_t generation;
    Job job;
  };

  // What the worker takes from the queue at one wake-up, with the start it belongs to.
  struct WorkerBatch {
    std::deque<QueuedJob> jobs;
    std::shared_ptr<onebot::Client> client;
    std::shared_ptr<SendLines> lines;
    std::uint64_t generation = 0;
    std::uint64_t dropped = 0;
    bool stopping = false;
  };

  // What the network thread needs to answer a message by itself; set by the worker.
  struct Here {
    std::uint64_t generation = 0;
    std::string account;
    GroupSettings groups;
    std::shared_ptr<SendLines> lines;
  };

  void queue(std::uint64_t generation, Job job);
  // Queues for the worker; `settle` also stops the network thread's own answers until the
  // worker has caught up.
  void queue_for_worker(std::uint64_t generation, Job job, bool settle);
  // On the network thread: decides and sends the message's reply; false when the rules are
  // not in memory as the file stands (the worker must read it), with `job` left as it was.
  bool answer_here(const Here& here, Job& job);
  // Worker: lets the network thread answer from now on, when nothing it queued waits.
  void answer_here_from_now(std::uint64_t generation);
  void worker_loop();
  // Waits for jobs (or the friend list's next try) and takes them under the lock.
  WorkerBatch take_batch();
  void run_batch(WorkerBatch& taken);
  void take_status(const onebot::LinkStatus& status);
  // The message a job carries, when it is one to decide a reply for; its texts are moved out
  // of the job.
  std::optional<IncomingMessage> incoming_of(Job& job, const GroupSettings& groups,
                                             const std::string& account);
  // Records the finished replies among `batch` (all of them when stopping).
  void record_finished(std::deque<QueuedJob>& batch);
  // Worker side.
  void load_account_and_friends(const std::shared_ptr<onebot::Client>& client);
  // Fetches and shows the friend list; a failure is noted and the next try planned.
  void load_friends(const std::shared_ptr<onebot::Client>& client);
  // Reports the connected phase with what the list and the queue left out.
  void show_connected_status();
  // The account's groups; nullopt when get_group_list failed.
  std::optional<std::vector<onebot::GroupEntry>> load_groups(
      const std::shared_ptr<onebot::Client>& client);
  // A key per delivered message ("" when it has no id), and whether it is new.
  static std::string private_delivery_key(const onebot::PrivateMessage& message);
  static std::string group_delivery_key(const onebot::GroupMessage& message);
  // Any thread.
  bool first_delivery(std::string key);

  BotContext& ctx_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<QueuedJob> jobs_;
  std::size_t queued_messages_ = 0;
  // Finished replies in jobs_: past kMaxQueuedMessages the worker lags behind the answers
  // (the window is slow), and messages wait in the queue, bounded, until it catches up.
  std::size_t queued_finished_ = 0;
  // Set: the network thread answers the messages of this start by itself.
  std::shared_ptr<const Here> here_;
  // Messages dropped because the queue was full, since the worker last looked.
  std::uint64_t dropped_messages_ = 0;
  // stop() has begun: no start, no new work; replies under way still finish.
  bool closing_ = false;
  // stop()'s client has stopped: the worker records what finished and returns.
  bool stopping_ = false;
  bool worker_started_ = false;
  std::uint64_t generation_ = 0;
  std::shared_ptr<onebot::Client> client_;
  // The replies under way over client_.
  std::shared_ptr<SendLines> lines_;
  bool warned_exposed_token_ = false;
  std::atomic<bool> given_up_{false};
  // The worker's account_, for other threads.
  std::string known_account_;
  // The [group] settings of the last start.
  GroupSettingsRead groups_;

  // Worker's own.
  std::string account_;
  bool connected_ = false;
  std::size_t friends_not_listed_ = 0;
  bool friend_list_failed_ = false;
  // When the failed friend list is fetched again, and the pause that led there.
  std::optional<std::chrono::steady_clock::time_point> friends_retry_at_;
  int friends_retry_ms_ = 0;
  std::string group_notes_;
  GroupSettingsRead worker_groups_;
  std::uint64_t unanswered_ = 0;
  std::uint64_t counted_generation_ = 0;
  std::mutex ids_mutex_;
  std::deque<std::string> recent_ids_;
  std::unordered_set<std::string> recent_id_set_;
};

}  // namespace tarnwick
