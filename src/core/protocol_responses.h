#pragma once
// Reading the service's answers: values cut between fixed markers, and the messages of a
// poll2 answer.

#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// ptqrlogin answers (local text): the first argument of the ptuiCB callback, and the
// check_sig link of a confirmed login.
std::string cut_poll_code(std::string_view response);
std::string cut_check_sig_link(std::string_view response);
// getvfwebqq and login2 answers (local text).
std::string cut_vfwebqq(std::string_view response);
std::string cut_psessionid(std::string_view response);
// The digits right behind the uin member's colon, so a uin that ends its object is read
// whole; empty when no digit follows.
std::string cut_uin(std::string_view response);

// One received message: its text as local text, and the sender's number.
struct PollMessage {
  std::string content;
  std::string sender;
};

enum class PollOutcome {
  kFailed,    // no answer, or one that is not the service's (garbage, an error object)
  kQuiet,     // the service answered and had nothing (retcode 102 after a quiet long poll)
  kMessages,  // at least one message
  // The service no longer knows the session (retcode 103, or 121 when the account was
  // logged in elsewhere): polling again with the same tokens cannot succeed.
  kSessionLost,
};

struct PollAnswer {
  PollOutcome outcome = PollOutcome::kFailed;
  std::vector<PollMessage> messages;
};

// Reads a poll2 answer, given as the UTF-8 bytes of the response. Each message is found by
// its content marker, searching behind the previous message; its content is the JSON string
// that follows the marker, decoded, and its sender the digits
// behind the from_uin of the same message object, before or behind the content (in a broken
// answer without an enclosing object, the first from_uin behind the content). A message
// whose sender is not a number is left out.
PollAnswer read_poll_answer(std::string_view utf8_body);

// The number of an answer's "retcode" member, or -1 when it has none (no answer, an error
// page, garbage).
long answer_retcode(std::string_view body);

// Whether a send_buddy_msg2 answer reports success.
bool send_succeeded(std::string_view response);

}  // namespace tarnwick
