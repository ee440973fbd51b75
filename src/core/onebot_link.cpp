#include "core/onebot_link.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "core/bot_context.h"
#include "core/friend_list_pause.h"
#include "core/group_link.h"
#include "core/login_phase.h"
#include "core/onebot_sends.h"
#include "core/onebot_texts.h"
#include "core/reply_step.h"
#include "onebot/api_calls.h"
#include "text/encoding.h"

namespace tarnwick {

namespace {

// The online column: OneBot's friend list does not say who is online.
constexpr const char* kOnlineUnknown = "未知";
// Message ids remembered to recognise a message delivered again (e.g. after a reconnect).
constexpr std::size_t kRememberedIds = 4096;

// Both lists emptied in one hop.
void clear_lists(WindowOps& ui) {
  ui.run_on_window_thread([&ui] {
    ui.list(ListId::kFriendList).clear();
    ui.list(ListId::kEventList).clear();
  });
}

// The rows are made here, on the worker, numbered in answer order, and go to the window in
// one call: at most `limit` of them. Returns how many friends were left out.
std::size_t show_friends(WindowOps& ui, const std::vector<onebot::FriendEntry>& friends,
                         std::size_t limit) {
  const std::size_t shown = std::min(friends.size(), limit);
  std::vector<std::vector<std::string>> rows;
  rows.reserve(shown);
  for (std::size_t i = 0; i < shown; ++i) {
    rows.push_back({std::to_string(i + 1), friends[i].name, std::to_string(friends[i].user_id),
                    kOnlineUnknown});
  }
  // In a hop of its own, so that whoever watches the window's hops (the headless output)
  // learns of the list when it is loaded, not with the next message.
  ui.run_on_window_thread(
      [&ui, &rows] { ui.list(ListId::kFriendList).replace_rows(std::move(rows)); });
  return friends.size() - shown;
}

}  // namespace

OneBotLink::OneBotLink(BotContext& ctx) : ctx_(ctx) {}

OneBotLink::~OneBotLink() {
  stop();
}

void OneBotLink::start(const OneBotSettings& settings) {
  if (settings.token_exposed && !warned_exposed_token_) {
    warned_exposed_token_ = true;
    std::fprintf(stderr,
                 "tarnwick: %s holds the OneBot access token and other users can read it; "
                 "make it private (chmod 600)\n",
                 ctx_.config.settings.path.c_str());
  }

  std::shared_ptr<onebot::Client> old;
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(mutex_);
    if (closing_) return;
    old = std::move(client_);
    lines_.reset();
    here_.reset();
    generation = ++generation_;
    known_account_.clear();
    groups_ = settings.groups;
    // Replies of the old connection that finish are still recorded.
    std::erase_if(jobs_,
                  [](const QueuedJob& q) { return !std::holds_alternative<Finished>(q.job); });
    queued_messages_ = 0;
    dropped_messages_ = 0;
  }
  given_up_ = false;
  if (old) old->stop();
  clear_lists(ctx_.ui);
  // The notes of the connection before go with its lists.
  // A dialled address that serves only half of what the bot needs connects and then stays
  // silent; the note says which half is missing for as long as that address is used.
  std::string half_endpoint;
  if (!settings.listen && settings.endpoint) {
    half_endpoint = onebot_half_endpoint_note(settings.endpoint->target);
  }
  ctx_.status.change([&half_endpoint](StatusFacts& facts) {
    set_list_notes(facts, 0, false, 0);
    facts.note(StatusNote::kOtherAccount).clear();
    facts.note(StatusNote::kHalfEndpoint) = half_endpoint;
    return true;
  });

  if (!settings.error.empty() || (!settings.listen && !settings.endpoint)) {
    ctx_.status.set_phase(settings.error.empty() ? onebot_bad_url_text() : settings.error);
    given_up_ = true;
    return;
  }
  if (!worker_started_) {
    worker_started_ = ctx_.workers.start([this] { worker_loop(); });
    if (!worker_started_) return;
  }

  onebot::ClientSettings client_settings;
  if (settings.endpoint) client_settings.endpoint = *settings.endpoint;
  client_settings.listen = settings.listen;
  client_settings.token = settings.token;
  client_settings.ca_file = ctx_.config.ca_file;
  onebot::ClientCallbacks callbacks;
  callbacks.on_status = [this, generation](const onebot::LinkStatus& s) { queue(generation, s); };
  callbacks.on_connected = [this, generation] { queue(generation, Connected{}); };
  callbacks.on_message = [this, generation](onebot::PrivateMessage m) {
    queue(generation, std::move(m));
  };
  callbacks.on_group_message = [this, generation](onebot::GroupMessage m) {
    queue(generation, std::move(m));
  };
  auto client = std::make_shared<onebot::Client>(client_settings, std::move(callbacks));
  auto lines = std::make_shared<SendLines>(
      onebot_reply_sender(client, settings.groups.settings.mention_sender),
      [this](DecidedReply reply) { queue(0, Finished{std::move(reply)}); });
  {
    std::lock_guard lock(mutex_);
    if (closing_ || generation != generation_) return;
    client_ = client;
    lines_ = lines;
  }
  // A stop() from here on stops the client, and a stopped client does not start.
  client->start();
}

void OneBotLink::stop() {
  std::shared_ptr<onebot::Client> client;
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
    std::erase_if(jobs_,
                  [](const QueuedJob& q) { return !std::holds_alternative<Finished>(q.job); });
    client = std::move(client_);
    lines_.reset();
    here_.reset();
  }
  // Replies under way end here (not sent, or unknown when their call went out) and are queued
  // for the worker to record before it returns.
  if (client) client->stop();
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
}

void OneBotLink::queue(std::uint64_t generation, Job job) {
  const bool message = std::holds_alternative<onebot::PrivateMessage>(job) ||
                       std::holds_alternative<onebot::GroupMessage>(job);
  if (message) {
    std::shared_ptr<const Here> here;
    {
      std::lock_guard lock(mutex_);
      if (here_ && here_->generation == generation && queued_finished_ < kMaxQueuedMessages) {
        here = here_;
      }
    }
    if (here && answer_here(*here, job)) return;
    return queue_for_worker(generation, std::move(job), true);
  }
  // A status other than another account's refusal, or a connect: the account and what the
  // worker shows next come before the messages after it.
  const auto* status = std::get_if<onebot::LinkStatus>(&job);
  const bool settle = std::holds_alternative<Connected>(job) ||
                      (status && status->state != onebot::LinkState::kOtherAccount);
  queue_for_worker(generation, std::move(job), settle);
}

void OneBotLink::queue_for_worker(std::uint64_t generation, Job job, bool settle) {
  bool wake = true;
  {
    std::lock_guard lock(mutex_);
    const bool finished = std::holds_alternative<Finished>(job);
    if (!finished && (closing_ || generation != generation_)) return;
    if (settle) here_.reset();
    if (std::holds_alternative<onebot::PrivateMessage>(job) ||
        std::holds_alternative<onebot::GroupMessage>(job)) {
      if (queued_messages_ >= kMaxQueuedMessages) {
        ++dropped_messages_;
        return;
      }
      ++queued_messages_;
    }
    if (finished) ++queued_finished_;
    const bool was_empty = jobs_.empty();
    jobs_.push_back({generation, std::move(job)});
    // A finished reply wakes a worker that waits for work; one that is gathering finished
    // replies waits on until its time is up or enough have come, and is not woken for each.
    wake = !finished || was_empty || queued_finished_ == kMaxQueuedMessages / 2;
  }
  if (wake) wake_.notify_one();
}

void OneBotLink::show_connected_status() {
  ctx_.status.change([this](StatusFacts& facts) {
    // What the groups are answered in belongs to the connected text.
    facts.phase = onebot_status_text({onebot::LinkState::kConnected}, account_) + group_notes_;
    set_list_notes(facts, friends_not_listed_, friend_list_failed_, unanswered_);
    return true;
  });
}

void OneBotLink::load_account_and_friends(const std::shared_ptr<onebot::Client>& client) {
  onebot::CallResult info = client->call_and_wait("get_login_info", nullptr);
  // Lost again meanwhile: the status text that says so is already queued.
  if (info.failure == onebot::CallFailure::kConnectionLost ||
      info.failure == onebot::CallFailure::kStopped) {
    return;
  }
  std::uint64_t account = info.ok() ? onebot::read_login_info(info.data).user_id : 0;
  account_ = account != 0 ? std::to_string(account) : std::string();
  {
    std::lock_guard lock(mutex_);
    known_account_ = account_;
  }
  connected_ = true;
  friends_not_listed_ = 0;
  friend_list_failed_ = false;
  friends_retry_at_.reset();
  friends_retry_ms_ = 0;
  group_notes_.clear();
  show_connected_status();
  load_friends(client);
  // The groups after the friends, so the friend list is not held up by them.
  group_notes_ = group_notes_text(worker_groups_, load_groups(client));
  show_connected_status();
}

void OneBotLink::load_friends(const std::shared_ptr<onebot::Client>& client) {
  onebot::CallResult list = client->call_and_wait("get_friend_list", nullptr);
  if (!list.ok()) {
    friends_retry_ms_ = next_friend_list_pause_ms(ctx_.config, friends_retry_ms_);
    friends_retry_at_ =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(friends_retry_ms_);
    if (!friend_list_failed_) {
      friend_list_failed_ = true;
      show_connected_status();
    }
    return;
  }
  friends_retry_at_.reset();
  friends_retry_ms_ = 0;
  const bool noted = friend_list_failed_;
  friend_list_failed_ = false;
  const std::size_t limit = static_cast<std::size_t>(std::max(ctx_.config.friend_rows_limit, 0));
  friends_not_listed_ = show_friends(ctx_.ui, onebot::read_friend_list(list.data), limit);
  if (friends_not_listed_ > 0 || noted) show_connected_status();
}

std::optional<std::vector<onebot::GroupEntry>> OneBotLink::load_groups(
    const std::shared_ptr<onebot::Client>& client) {
  // Groups off: no call, and no note.
  if (worker_groups_.settings.answer == GroupAnswer::kOff) return std::vector<onebot::GroupEntry>{};
  onebot::CallResult list = client->call_and_wait("get_group_list", nullptr);
  if (!list.ok()) return std::nullopt;
  return onebot::read_group_list(list.data);
}

// With the time: an implementation that restarts may count its ids from the start again.
std::string OneBotLink::private_delivery_key(const onebot::PrivateMessage& message) {
  if (message.message_id.empty()) return {};
  return std::to_string(message.user_id) + ":" + message.message_id + ":" + message.time;
}

std::string OneBotLink::group_delivery_key(const onebot::GroupMessage& message) {
  if (message.message_id.empty()) return {};
  return "g" + std::to_string(message.group_id) + ":" + std::to_string(message.user_id) + ":" +
         message.message_id + ":" + message.time;
}

bool OneBotLink::first_delivery(std::string key) {
  if (key.empty()) return true;
  std::lock_guard lock(ids_mutex_);
  if (!recent_id_set_.insert(key).second) return false;
  recent_ids_.push_back(std::move(key));
  if (recent_ids_.size() > kRememberedIds) {
    recent_id_set_.erase(recent_ids_.front());
    recent_ids_.pop_front();
  }
  return true;
}

std::string OneBotLink::account() const {
  std::lock_guard lock(mutex_);
  return known_account_;
}

void OneBotLink::reload_friends() {
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(mutex_);
    generation = generation_;
  }
  queue(generation, ReloadFriends{});
}

SendResult OneBotLink::send_private(const std::string& to, const std::string& text) {
  std::shared_ptr<onebot::Client> client;
  {
    std::lock_guard lock(mutex_);
    client = client_;
  }
  if (!client) return {SendOutcome::kNotSent, "连接断开"};
  std::uint64_t user_id = 0;
  for (char c : to) user_id = user_id * 10 + static_cast<std::uint64_t>(c - '0');
  return send_result_of(
      client->call_and_wait("send_private_msg", onebot::private_text_params(user_id, text)));
}

}  // namespace tarnwick
