#pragma once
// What became of one send, as both transports report it, and what the event row shows.

#include <string>

namespace tarnwick {

enum class SendOutcome {
  kSent,
  // Nothing reached the peer (no connection, refused before the request went out): it can
  // be tried again without a risk of a double reply.
  kNotSent,
  // The peer answered that it did not send (a retcode, an error page).
  kRefused,
  // The request went out and no answer came: the peer may have sent it. Never repeated.
  kUnknown,
};

struct SendResult {
  SendOutcome outcome = SendOutcome::kSent;
  // For kNotSent and kRefused: why, in a few words of local text ("连接断开", "返回码100");
  // empty when there is nothing to add.
  std::string reason;

  bool sent() const { return outcome == SendOutcome::kSent; }
};

// Only a send that certainly did not reach the peer, or that the peer answered as failed, is
// tried again; an unknown outcome never is.
bool may_retry(const SendResult& result);

// The mark before a reply that was not (certainly) sent: "[发送失败：返回码100]",
// "[发送失败：连接断开]", "[发送失败]", "[未确认]"; empty for a sent one.
std::string send_mark(const SendResult& result);

}  // namespace tarnwick
