#include "sim/demo_driver.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <utility>

namespace tarnwick::sim {
namespace {

using namespace std::chrono_literals;

// Keywords of the demo rule file and texts that match no rule, in turn.
const char* const kScript[] = {"你好", "help", "时间", "今天天气怎么样？", "你好", "讲个笑话吧",
                               "时间", "help", "在吗"};

constexpr auto kTick = 250ms;
constexpr auto kScanAfter = 3s;
constexpr auto kConfirmAfter = 2s;
constexpr auto kMessageEvery = 4s;
// Messages stop piling up while no bot is polling (over the web protocol; a OneBot
// client takes each message as it comes, so the poll queue says nothing about it).
constexpr std::size_t kMaxQueued = 3;

}  // namespace

DemoDriver::DemoDriver(SimState& state, std::function<std::size_t()> onebot_clients)
    : state_(state), onebot_clients_(std::move(onebot_clients)), thread_([this] { run(); }) {}

DemoDriver::~DemoDriver() {
  if (thread_.joinable()) thread_.join();
}

void DemoDriver::run() {
  using Clock = std::chrono::steady_clock;
  std::string seen_login;
  Clock::time_point seen_at{};
  Clock::time_point last_message{};
  std::size_t step = 0;
  while (state_.sleep_for(std::chrono::duration_cast<std::chrono::milliseconds>(kTick))) {
    auto now = Clock::now();
    if (auto login = state_.pending_login()) {
      if (login->id != seen_login) {
        seen_login = login->id;
        seen_at = now;
      }
      if (login->state == QrState::waiting && now - seen_at >= kScanAfter) {
        state_.scan(login->id);
      } else if (login->state == QrState::scanned && now - seen_at >= kScanAfter + kConfirmAfter) {
        if (state_.confirm(login->id).empty())
          std::fprintf(stderr, "tarnwick-sim: demo confirmed the login\n");
      }
    }
    auto session = state_.session();
    bool web_bot = session && !session->psessionid.empty();
    bool onebot_bot = onebot_clients_ && onebot_clients_() > 0;
    if (!web_bot && !onebot_bot) continue;
    if (now - last_message < kMessageEvery) continue;
    if (!onebot_bot && state_.queued_count() >= kMaxQueued) continue;
    auto roster = state_.roster();
    if (roster->friends.empty()) continue;
    const Friend& from = roster->friends[step % std::min<std::size_t>(roster->friends.size(), 5)];
    state_.queue_messages({{from.uin, kScript[step % std::size(kScript)]}});
    ++step;
    last_message = now;
  }
}

}  // namespace tarnwick::sim
