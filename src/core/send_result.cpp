/*
 * Decides from a send's outcome whether it may be tried again and which mark the event row puts
 * before the reply.
 */
#include "core/send_result.h"

namespace tarnwick {

bool may_retry(const SendResult& result) {
  return result.outcome == SendOutcome::kNotSent || result.outcome == SendOutcome::kRefused;
}

std::string send_mark(const SendResult& result) {
  switch (result.outcome) {
    case SendOutcome::kSent:
      return {};
    case SendOutcome::kUnknown:
      return "[未确认]";
    case SendOutcome::kNotSent:
    case SendOutcome::kRefused:
      // Both failure kinds fall through to one mark; only the reason text, when present, tells
      // them apart.
      break;
  }
  return result.reason.empty() ? std::string("[发送失败]") : "[发送失败：" + result.reason + "]";
}

}  // namespace tarnwick
