#include "core/login_phase.h"

namespace tarnwick {

std::string login_phase_text(LoginPhase phase) {
  switch (phase) {
    case LoginPhase::kIdle:
      return {};
    case LoginPhase::kFetchingCode:
      return "正在获取二维码..";
    case LoginPhase::kWaitingForScan:
      return "等待验证...";
    case LoginPhase::kScanned:
      return "正在验证..";
    // The phone's confirmation is the verification; the channel login that follows is
    // shown as online only once it succeeded, and as its own failure otherwise.
    case LoginPhase::kConfirmed:
    case LoginPhase::kOnline:
      return "验证成功..";
    case LoginPhase::kReconnecting:
      return "会话中断，正在重新登录..";
    case LoginPhase::kSessionEnded:
      return "会话已结束，请重新扫码登录..";
    case LoginPhase::kCodeFetchFailed:
      return "获取二维码失败..";
    case LoginPhase::kExpired:
      return "二维码已经失效..";
    case LoginPhase::kNoAnswer:
      return "协议已经失效..";
    case LoginPhase::kRefused:
      return "登录被服务器拒绝..";
    case LoginPhase::kCheckSigFailed:
      return "登录校验失败..";
    case LoginPhase::kTokenFailed:
      return "获取登录令牌失败..";
    case LoginPhase::kChannelFailed:
      return "登录消息服务器失败..";
  }
  return {};
}

bool login_in_progress(LoginPhase phase) {
  return phase == LoginPhase::kFetchingCode || phase == LoginPhase::kWaitingForScan ||
         phase == LoginPhase::kScanned || phase == LoginPhase::kConfirmed;
}

std::string list_and_queue_notes(std::size_t friends_not_listed, bool friend_list_failed,
                                 std::uint64_t unanswered) {
  std::string notes;
  // Appended piece by piece: GCC 12 takes a literal + a temporary for an overlapping copy
  // (-Wrestrict).
  if (friends_not_listed > 0) {
    notes += " 另有";
    notes += std::to_string(friends_not_listed);
    notes += "位好友未列出..";
  }
  if (friend_list_failed) notes += " 好友列表获取失败..";
  if (unanswered > 0) {
    notes += ' ';
    notes += std::to_string(unanswered);
    notes += "条消息太多未回复..";
  }
  return notes;
}

}  // namespace tarnwick
