#pragma once
// The --demo run: confirms the login a few seconds after the QR code was fetched, then
// lets friends send scripted messages every few seconds, so the bot is seen working
// without a click. The messages flow while a web session is logged in or a OneBot client
// is connected (they reach both transports).

#include <cstddef>
#include <functional>
#include <thread>

#include "sim/sim_state.h"

namespace tarnwick::sim {

class DemoDriver {
 public:
  // `onebot_clients` tells how many OneBot clients are connected.
  DemoDriver(SimState& state, std::function<std::size_t()> onebot_clients);
  ~DemoDriver();  // waits for the thread; call SimState::shutdown first
  DemoDriver(const DemoDriver&) = delete;
  DemoDriver& operator=(const DemoDriver&) = delete;

 private:
  void run();
  SimState& state_;
  std::function<std::size_t()> onebot_clients_;
  std::thread thread_;
};

}  // namespace tarnwick::sim
