#pragma once
// The --demo run: confirms the login a few seconds after the QR code was fetched, then
// lets friends send scripted messages every few seconds, so the bot is seen working
// without a click.

#include <thread>

#include "sim/sim_state.h"

namespace tarnwick::sim {

class DemoDriver {
 public:
  explicit DemoDriver(SimState& state);
  ~DemoDriver();  // waits for the thread; call SimState::shutdown first
  DemoDriver(const DemoDriver&) = delete;
  DemoDriver& operator=(const DemoDriver&) = delete;

 private:
  void run();
  SimState& state_;
  std::thread thread_;
};

}  // namespace tarnwick::sim
