/*
 * Keeps all simulator state behind one mutex, with two condition variables: messages_cv_ wakes
 * take_messages, and log_cv_ wakes log_since and sleep_for. Writers change state under the lock
 * and notify after releasing it. A generation counter, bumped here by reset, lets a waiting poll
 * notice that the state it began with is gone even when nothing new arrived. The roster is a
 * shared pointer to a const Roster that is replaced whole, so a reader keeps a consistent copy
 * after unlocking. Enum-to-name helpers for the control API sit alongside.
 */
#include "sim/sim_state.h"

#include <algorithm>

#include "sim/wire_text.h"

namespace tarnwick::sim {
namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

const char* qr_state_name(QrState state) {
  switch (state) {
    case QrState::waiting:
      return "waiting";
    case QrState::scanned:
      return "scanned";
    case QrState::confirmed:
      return "confirmed";
    case QrState::refused:
      return "refused";
    case QrState::expired:
      return "expired";
  }
  // Reached only for a value outside the enumerators, such as one made by a cast.
  return "unknown";
}

const char* fault_kind_name(FaultKind kind) {
  switch (kind) {
    case FaultKind::empty:
      return "empty";
    case FaultKind::close:
      return "close";
    case FaultKind::slow:
      return "slow";
    case FaultKind::garbage:
      return "garbage";
    case FaultKind::http500:
      return "http500";
    case FaultKind::qr_expire:
      return "qr_expire";
  }
  return "unknown";
}

// Matches exactly the names fault_kind_name gives, so case matters: "HTTP500" gives nullopt.
std::optional<FaultKind> fault_kind_from_name(const std::string& name) {
  for (FaultKind kind : {FaultKind::empty, FaultKind::close, FaultKind::slow, FaultKind::garbage,
                         FaultKind::http500, FaultKind::qr_expire}) {
    if (name == fault_kind_name(kind)) return kind;
  }
  return std::nullopt;
}

const char* transport_name(Transport transport) {
  return transport == Transport::onebot ? "onebot" : "webclient";
}

// initial_config_ copies `config` before config_ moves from it; the members are declared in this
// order, so the copy is made first.
SimState::SimState(SimConfig config, std::uint64_t seed)
    : initial_config_(config),
      seed_(seed),
      account_(make_account(seed)),
      config_(std::move(config)),
      rng_(seed) {
  make_roster_locked();
  // rng_() % 9000 lies in 0..8999, so message ids start somewhere in 1000..9999 and then count up
  // by one; the same seed gives the same start.
  next_msg_id_ = 1000 + rng_() % 9000;
}

// Callers hold mutex_ (the constructor runs before any other thread sees the object). Readers
// still holding the old pointer keep the old roster; if make_roster gave a uin twice, emplace
// keeps the first index.
void SimState::make_roster_locked() {
  auto roster = std::make_shared<Roster>();
  roster->friends = make_roster(config_.friend_count, seed_, account_.uin);
  for (std::size_t i = 0; i < roster->friends.size(); ++i)
    roster->by_uin.emplace(roster->friends[i].uin, i);
  roster_ = std::move(roster);
}

SimConfig SimState::config() const {
  std::lock_guard lock(mutex_);
  return config_;
}

void SimState::set_config(const SimConfig& config) {
  std::lock_guard lock(mutex_);
  // Compares the requested count, before clamping, with the current one; only a change rebuilds
  // the roster.
  bool new_roster = config.friend_count != config_.friend_count;
  config_ = config;
  config_.friend_count = std::clamp(config_.friend_count, 0, kMaxFriends);
  if (new_roster) make_roster_locked();
}

std::shared_ptr<const Roster> SimState::roster() const {
  std::lock_guard lock(mutex_);
  return roster_;
}

std::vector<std::uint64_t> SimState::queue_messages(
    const std::vector<std::pair<std::uint64_t, std::string>>& messages) {
  std::vector<std::uint64_t> ids;
  {
    std::lock_guard lock(mutex_);
    // One timestamp for the whole call, so every message of a batch carries the same time_s.
    std::int64_t now_ms = unix_time_ms();
    std::vector<IncomingMessage> batch;
    for (const auto& [from, text] : messages) {
      IncomingMessage m;
      m.msg_id = next_msg_id_++;
      // A random second id in 100000..999999.
      m.msg_id2 = 100000 + rng_() % 900000;
      m.from_uin = from;
      m.time_s = now_ms / 1000;
      m.text = text;
      ids.push_back(m.msg_id);
      queue_.push_back(m);
      batch.push_back(m);
      log_.push_back({++last_seq_, now_ms, false, from, text, m.msg_id});
    }
    // The listener runs with the lock held and only for a non-empty batch; notifying after the
    // lock is released lets woken waiters take the lock at once.
    if (listener_ && !batch.empty()) listener_(batch);
  }
  messages_cv_.notify_all();
  log_cv_.notify_all();
  return ids;
}

std::uint64_t SimState::session_generation() const {
  std::lock_guard lock(mutex_);
  return generation_;
}

std::vector<IncomingMessage> SimState::take_messages(std::chrono::milliseconds hold,
                                                     std::uint64_t generation, int limit) {
  std::unique_lock lock(mutex_);
  auto deadline = Clock::now() + hold;
  // Wakes early on a queued message, a shutdown or a changed generation; otherwise it returns
  // empty at the deadline.
  messages_cv_.wait_until(
      lock, deadline, [&] { return !queue_.empty() || stopping_ || generation != generation_; });
  std::vector<IncomingMessage> out;
  // On shutdown or a generation change the queue is left as it is, even when messages are waiting.
  if (stopping_ || generation != generation_) return out;
  // With seven queued and limit 3 the oldest three are taken and four stay; a limit of 0 or below
  // takes all.
  auto end = limit > 0 && queue_.size() > static_cast<std::size_t>(limit) ? queue_.begin() + limit
                                                                          : queue_.end();
  out.assign(std::make_move_iterator(queue_.begin()), std::make_move_iterator(end));
  queue_.erase(queue_.begin(), end);
  return out;
}

std::size_t SimState::queued_count() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

void SimState::set_message_listener(MessageListener listener) {
  std::lock_guard lock(mutex_);
  listener_ = std::move(listener);
}

void SimState::record_sent(std::uint64_t to, const std::string& text, std::uint64_t msg_id,
                           Transport transport) {
  {
    std::lock_guard lock(mutex_);
    log_.push_back({++last_seq_, unix_time_ms(), true, to, text, msg_id, transport});
  }
  log_cv_.notify_all();
}

std::size_t SimState::first_after_locked(std::uint64_t seq) const {
  // log_ stays sorted by seq because seq only grows under the lock, so upper_bound finds the first
  // entry past `seq`: with seqs 4, 5, 6 and seq 5 the result is index 2.
  auto it = std::upper_bound(log_.begin(), log_.end(), seq,
                             [](std::uint64_t s, const LogEntry& e) { return s < e.seq; });
  return static_cast<std::size_t>(it - log_.begin());
}

std::vector<LogEntry> SimState::log_since(std::uint64_t since, std::chrono::milliseconds wait,
                                          bool outgoing_only) const {
  std::unique_lock lock(mutex_);
  auto has_new = [&] {
    for (std::size_t i = first_after_locked(since); i < log_.size(); ++i)
      if (!outgoing_only || log_[i].outgoing) return true;
    return false;
  };
  // The generation is read at entry so a reset during the wait ends it. reset leaves last_seq_ as
  // it is, so entries after a reset always have a higher seq than any earlier `since`.
  std::uint64_t generation = generation_;
  // A zero or negative wait returns at once; a timeout returns whatever matches, possibly nothing.
  if (wait.count() > 0)
    log_cv_.wait_for(lock, wait,
                     [&] { return has_new() || stopping_ || generation != generation_; });
  std::vector<LogEntry> out;
  for (std::size_t i = first_after_locked(since); i < log_.size(); ++i)
    if (!outgoing_only || log_[i].outgoing) out.push_back(log_[i]);
  return out;
}

void SimState::add_fault(const std::string& path, Fault fault) {
  std::lock_guard lock(mutex_);
  faults_[path].push_back(fault);
}

// Faults for a path are served oldest first; the front one hits `remaining` requests and is then
// dropped. With remaining 3, three requests get it, and one added with 0 or less still hits once.
// The returned copy shows `remaining` before the decrement.
std::optional<Fault> SimState::take_fault(const std::string& path) {
  std::lock_guard lock(mutex_);
  auto it = faults_.find(path);
  if (it == faults_.end() || it->second.empty()) return std::nullopt;
  Fault& front = it->second.front();
  Fault hit = front;
  if (--front.remaining <= 0) it->second.pop_front();
  if (it->second.empty()) faults_.erase(it);
  return hit;
}

void SimState::count_request(const std::string& path) {
  std::lock_guard lock(mutex_);
  ++counts_[path];
}

std::map<std::string, std::uint64_t> SimState::request_counts() const {
  std::lock_guard lock(mutex_);
  return counts_;
}

// reset leaves last_seq_, next_msg_id_, rng_, listener_ and stopping_ as they are; the roster is
// rebuilt only when the friend count differs from the command line's.
void SimState::reset() {
  {
    std::lock_guard lock(mutex_);
    bool new_roster = config_.friend_count != initial_config_.friend_count;
    config_ = initial_config_;
    if (new_roster) make_roster_locked();
    login_.reset();
    old_qrsigs_.clear();
    session_.reset();
    queue_.clear();
    log_.clear();
    faults_.clear();
    counts_.clear();
    ++generation_;
  }
  messages_cv_.notify_all();
  log_cv_.notify_all();
}

void SimState::shutdown() {
  {
    std::lock_guard lock(mutex_);
    // Nothing here clears stopping_ again.
    stopping_ = true;
  }
  messages_cv_.notify_all();
  log_cv_.notify_all();
}

bool SimState::stopping() const {
  std::lock_guard lock(mutex_);
  return stopping_;
}

bool SimState::sleep_for(std::chrono::milliseconds ms) const {
  std::unique_lock lock(mutex_);
  // The predicate's result is inverted, so an ended timeout gives true, and a shutdown, even one
  // already done before the call, gives false.
  return !log_cv_.wait_for(lock, ms, [&] { return stopping_; });
}

}  // namespace tarnwick::sim
