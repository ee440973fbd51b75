/*
 * Keeps the endpoint's settings, injected faults and counts behind one mutex, with each method
 * holding the lock for its whole body; names for the format and token-source enums are mapped here
 * too. admit and take_api_call both use up faults: refusals by count, and API faults from a queue
 * whose front entry serves every action until its remaining count runs out. reset goes back to the
 * construction settings.
 */
#include "sim/onebot_state.h"

#include <openssl/crypto.h>

namespace tarnwick::sim {
namespace {

// A different size returns false at once; once the sizes match, CRYPTO_memcmp compares in time
// that does not depend on where the strings differ.
bool same_token(const std::string& given, const std::string& expected) {
  return given.size() == expected.size() &&
         CRYPTO_memcmp(given.data(), expected.data(), given.size()) == 0;
}

}  // namespace

const char* message_format_name(MessageFormat format) {
  // Any value other than string gives "array".
  return format == MessageFormat::string ? "string" : "array";
}

std::optional<MessageFormat> message_format_from_name(const std::string& name) {
  if (name == "array") return MessageFormat::array;
  if (name == "string") return MessageFormat::string;
  // The names are case-sensitive; any other text gives an empty optional.
  return std::nullopt;
}

const char* token_source_name(TokenSource source) {
  switch (source) {
    case TokenSource::header:
      return "header";
    case TokenSource::query:
      return "query";
    case TokenSource::none:
      break;
  }
  // An out-of-range value also ends up here, as "none".
  return "none";
}

// initial_ is declared before config_, so it copies the argument before config_ moves from it.
OneBotState::OneBotState(OneBotConfig initial) : initial_(initial), config_(std::move(initial)) {}

OneBotConfig OneBotState::config() const {
  std::lock_guard lock(mutex_);
  return config_;
}

void OneBotState::set_config(const OneBotConfig& config) {
  std::lock_guard lock(mutex_);
  config_ = config;
  heartbeats_stopped_ = false;
}

Admission OneBotState::admit(const std::optional<std::string>& bearer,
                             const std::optional<std::string>& query_token) {
  std::lock_guard lock(mutex_);
  ++counts_.handshakes;
  // The header wins when a client sends both.
  const std::optional<std::string>& given = bearer ? bearer : query_token;
  counts_.token_source_last =
      bearer ? TokenSource::header : (query_token ? TokenSource::query : TokenSource::none);
  Admission admission = Admission::accept;
  // A pending refusal comes before the token check and refuses even a right token, using up one
  // refusal.
  if (refusals_ > 0) {
    --refusals_;
    admission = Admission::refused_by_fault;
  } else if (!config_.token.empty()) {
    if (!given)
      admission = Admission::missing_token;
    else if (!same_token(*given, config_.token))
      admission = Admission::wrong_token;
  }
  counts_.authorized_last = admission == Admission::accept;
  // Refusals by fault are counted as refused too, since they are answered 403.
  if (admission != Admission::accept) ++counts_.refused;
  return admission;
}

void OneBotState::add_refusals(int count) {
  std::lock_guard lock(mutex_);
  refusals_ += count;
}

void OneBotState::count_peer_close() {
  std::lock_guard lock(mutex_);
  ++counts_.peer_closes;
}

void OneBotState::add_api_fault(const ApiFault& fault) {
  std::lock_guard lock(mutex_);
  api_faults_.push_back(fault);
}

std::optional<ApiFault> OneBotState::take_api_call(const std::string& action) {
  std::lock_guard lock(mutex_);
  // The count goes up before the fault is looked up, so every action is counted, faulted or not.
  ++counts_.api_calls[action];
  if (api_faults_.empty()) return std::nullopt;
  ApiFault hit = api_faults_.front();
  // For example, a fault with remaining 2 hits two calls and is removed after the second; one with
  // 0 or less still hits a single call.
  if (--api_faults_.front().remaining <= 0) api_faults_.pop_front();
  return hit;
}

void OneBotState::stop_heartbeats() {
  std::lock_guard lock(mutex_);
  heartbeats_stopped_ = true;
}

bool OneBotState::heartbeats_stopped() const {
  std::lock_guard lock(mutex_);
  return heartbeats_stopped_;
}

std::int32_t OneBotState::next_message_id() {
  std::lock_guard lock(mutex_);
  // Ids start at 2000001 and go up by one with each call.
  return next_message_id_++;
}

OneBotCounts OneBotState::counts() const {
  std::lock_guard lock(mutex_);
  return counts_;
}

void OneBotState::reset() {
  std::lock_guard lock(mutex_);
  config_ = initial_;
  refusals_ = 0;
  api_faults_.clear();
  heartbeats_stopped_ = false;
  counts_ = OneBotCounts{};
  // The group book is reset in the same call, although it is guarded on its own.
  groups_.reset();
}

}  // namespace tarnwick::sim
