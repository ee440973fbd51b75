/*
 * Turns the transport's connection states and call results into the texts the status bar and the
 * reply rows show. States that retry by themselves get the pause appended, in seconds as
 * onebot::delay_seconds gives it. kConnected shows the account once it is known. send_result_of
 * sorts call failures into sent, refused, unknown and not sent. A call that got no answer or lost
 * its connection before the answer is kUnknown, because it may still have been carried out.
 */
#include "core/onebot_texts.h"

#include "onebot/reconnect_delay.h"

#include <string_view>

namespace tarnwick {

namespace {

// Appends the wait in whole seconds, as delay_seconds gives it from the milliseconds, and a note
// that it will try again.
std::string retry_text(const char* what, int retry_in_ms) {
  return std::string(what) + "，" + std::to_string(onebot::delay_seconds(retry_in_ms)) +
         "秒后重试..";
}

}  // namespace

std::string onebot_status_text(const onebot::LinkStatus& status, const std::string& account) {
  using onebot::LinkState;
  switch (status.state) {
    case LinkState::kConnecting:
      return "正在连接..";
    case LinkState::kConnected:
      return account.empty() ? "已连接.." : "已连接：" + account;
    case LinkState::kLost:
      return retry_text("连接断开", status.retry_in_ms);
    case LinkState::kUnreachable:
      return retry_text("无法连接", status.retry_in_ms);
    case LinkState::kUntrusted:
      return retry_text("证书无效", status.retry_in_ms);
    case LinkState::kRefused:
      return "令牌被拒绝..";
    case LinkState::kTlsFailed:
      return retry_text("TLS握手失败（该端口可能不支持wss://）", status.retry_in_ms);
    case LinkState::kNotFound:
      return retry_text("连接地址有误（404）", status.retry_in_ms);
    case LinkState::kListening:
      return "等待连接：" + status.detail;
    case LinkState::kWaitingAgain:
      return "连接断开，等待重连..";
    case LinkState::kCannotListen:
      return retry_text(("无法监听：" + status.detail).c_str(), status.retry_in_ms);
    case LinkState::kOtherAccount:
      return "已拒绝账号" + status.detail + "的连接..";
  }
  // Reached only for a state value that no case names, and it gives an empty text.
  return {};
}

std::string onebot_bad_url_text() {
  return "连接地址无效..";
}

SendResult send_result_of(const onebot::CallResult& result) {
  using onebot::CallFailure;
  switch (result.failure) {
    case CallFailure::kNone:
      return {SendOutcome::kSent, {}};
    case CallFailure::kRetcode:
      return {SendOutcome::kRefused, "返回码" + std::to_string(result.retcode)};
    case CallFailure::kNoAnswer:
    case CallFailure::kConnectionLost:
      return {SendOutcome::kUnknown, {}};
    case CallFailure::kNoConnection:
      return {SendOutcome::kNotSent, "连接断开"};
    case CallFailure::kQueueFull:
      return {SendOutcome::kNotSent, "发送队列已满"};
    case CallFailure::kStopped:
      return {SendOutcome::kNotSent, "已停止"};
  }
  // A failure value that no case names counts as possibly carried out.
  return {SendOutcome::kUnknown, {}};
}

std::string onebot_half_endpoint_note(const std::string& target) {
  // Only the path counts: the query and the fragment are cut off, and trailing slashes are dropped
  // while more than one character is left. So "/api/?x=1" gives "/api", and "/" stays "/".
  std::string path = target.substr(0, target.find_first_of("?#"));
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const auto ends_with = [&path](std::string_view tail) {
    return path.size() >= tail.size() &&
           path.compare(path.size() - tail.size(), tail.size(), tail) == 0;
  };
  if (ends_with("/api")) return "该地址(/api)只能调用接口，收不到消息，请改用根路径..";
  if (ends_with("/event")) return "该地址(/event)只推送消息，无法回复，请改用根路径..";
  return {};
}

}  // namespace tarnwick
