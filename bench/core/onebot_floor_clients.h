#pragma once
// The floors of the OneBot benchmark: bare WebSocket clients on the same library as the bot
// (Boost.Beast) that answer every private message event with "pong" at once and do nothing
// else, each on a thread of its own.

#include <memory>

namespace tarnwick::bench {

class OneBotFloorClient {
 public:
  virtual ~OneBotFloorClient() = default;
};

// Blocking reads and writes. `wait`: after each call it reads on until that call's answer
// has come, keeping the events that come meanwhile for the turns after it (the waiting
// floor); otherwise it never waits for an answer (the bare floor).
std::unique_ptr<OneBotFloorClient> blocking_floor_client(int port, bool wait);

// Asynchronous reads and writes on an io_context run by one thread, as the bot's client makes
// them: a call goes out only once the one before it has its answer, as the bot's replies to
// one friend do (the waiting floor, made the bot's way).
std::unique_ptr<OneBotFloorClient> async_floor_client(int port);

}  // namespace tarnwick::bench
