/*
 * Maps each login phase to its status-bar text and sorts phases into those under way and those
 * given up. login_given_up counts every phase that is neither idle, online, reconnecting nor in
 * progress, so a newly added failure phase falls there by default.
 */
#include "core/login_phase.h"

namespace tarnwick {

std::string login_phase_text(LoginPhase phase) {
  switch (phase) {
    case LoginPhase::kIdle:
      // Idle leaves the status field empty.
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
  // Reached only for a value outside the enumerators, which gets empty text.
  return {};
}

// Confirmed still counts as under way, because the start-up calls and the channel login run after
// it.
bool login_in_progress(LoginPhase phase) {
  return phase == LoginPhase::kFetchingCode || phase == LoginPhase::kWaitingForScan ||
         phase == LoginPhase::kScanned || phase == LoginPhase::kConfirmed;
}

bool login_given_up(LoginPhase phase) {
  return phase != LoginPhase::kIdle && phase != LoginPhase::kOnline &&
         phase != LoginPhase::kReconnecting && !login_in_progress(phase);
}

}  // namespace tarnwick
