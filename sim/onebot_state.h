#pragma once
// What the OneBot endpoint remembers apart from the chat itself, behind one lock: its
// settings (event message format, access token, heartbeat interval), the injected faults
// and the counts a test inspects. The connections themselves live in OneBotServer.

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "sim/onebot_groups.h"

namespace tarnwick::sim {

enum class MessageFormat { array, string };
const char* message_format_name(MessageFormat format);
std::optional<MessageFormat> message_format_from_name(const std::string& name);

struct OneBotConfig {
  MessageFormat format = MessageFormat::array;
  std::string token;         // empty: connections need none
  int heartbeat_ms = 15000;  // 0: no heartbeats
};

inline constexpr int kMaxHeartbeatMs = 3600000;

// How a handshake carried its token.
enum class TokenSource { none, header, query };
const char* token_source_name(TokenSource source);

// What a handshake is answered with before the WebSocket opens.
enum class Admission { accept, missing_token, wrong_token, refused_by_fault };

// A fault for the next API calls: answered after a delay, failed with a retcode, or held
// unanswered until the control releases it.
struct ApiFault {
  enum class Kind { slow, fail, hold };
  Kind kind = Kind::slow;
  int remaining = 1;
  int delay_ms = 0;
  int retcode = 100;
};

struct OneBotCounts {
  std::uint64_t handshakes = 0;   // every upgrade request, refused ones too
  std::uint64_t peer_closes = 0;  // connections the peer ended with a Close frame
  std::uint64_t refused = 0;      // answered 401 or 403
  bool authorized_last = false;   // the last handshake passed the token check
  TokenSource token_source_last = TokenSource::none;
  std::map<std::string, std::uint64_t> api_calls;  // action -> calls, unknown actions too
};

class OneBotState {
 public:
  explicit OneBotState(OneBotConfig initial);
  OneBotState(const OneBotState&) = delete;
  OneBotState& operator=(const OneBotState&) = delete;

  OneBotConfig config() const;
  // Replaces the settings and ends a heartbeat stop.
  void set_config(const OneBotConfig& config);

  // Counts a handshake and decides it: a pending refusal first, then the token (from the
  // Authorization header or the access_token query value; both absent = missing).
  Admission admit(const std::optional<std::string>& bearer,
                  const std::optional<std::string>& query_token);

  void add_refusals(int count);
  void add_api_fault(const ApiFault& fault);
  // Counts an API call and takes the fault it meets, if any.
  std::optional<ApiFault> take_api_call(const std::string& action);
  void stop_heartbeats();
  void count_peer_close();
  bool heartbeats_stopped() const;

  // A message id for an accepted send.
  std::int32_t next_message_id();

  OneBotCounts counts() const;
  // Settings of the command line, no faults, no counts, the default groups and no group
  // sends.
  void reset();

  // The account's groups and what was sent into them (guarded on its own).
  GroupBook& groups() { return groups_; }

 private:
  const OneBotConfig initial_;
  mutable std::mutex mutex_;
  OneBotConfig config_;
  int refusals_ = 0;
  std::deque<ApiFault> api_faults_;
  bool heartbeats_stopped_ = false;
  OneBotCounts counts_;
  std::int32_t next_message_id_ = 2000001;
  GroupBook groups_;
};

}  // namespace tarnwick::sim
