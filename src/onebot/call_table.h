#pragma once
// The API calls of one client: each gets an echo and a deadline; a call made while no
// connection is open waits for one; an answer finds its call by the echo. Used on the
// client's thread only.

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "onebot/client.h"
#include "onebot/event_reader.h"
#include "onebot/link_session.h"

namespace tarnwick::onebot {

class CallTable {
 public:
  CallTable(boost::asio::io_context& ioc, const ClientSettings& settings)
      : settings_(settings), timer_(ioc) {}

  // Writes the call's frame to `open` when it is not null, else keeps it for the next
  // connection. `done` runs once: with the answer, a time-out or a failure.
  void add(const std::string& action, const nlohmann::json& params,
           std::function<void(CallResult)> done, SessionBase* open);
  // The answer to a call that went out; others are ignored.
  void answer(ApiAnswer answer);
  // Calls that waited for a connection go out in the order they were made.
  void flush(SessionBase& open);
  // The connection ended: a call that went out may have been carried out, so it is never
  // sent again; it fails with kConnectionLost. Calls not yet sent keep waiting.
  void connection_lost();
  // Every call fails: with kConnectionLost when it went out, else with `failure`.
  void fail_all(CallFailure failure);

 private:
  using Clock = std::chrono::steady_clock;
  struct PendingCall {
    // Kept only while the call waits for a connection.
    std::string frame;
    std::function<void(CallResult)> done;
    Clock::time_point deadline;
    bool written = false;
  };

  // The echo's number; nullopt for an echo the table did not give.
  static std::optional<std::uint64_t> echo_number(std::string_view echo);
  void finish(std::uint64_t number, CallResult result);
  // One timer serves the table: it is set for the earliest deadline and, when it fires,
  // fails the calls that are due and is set for the next. Calls answered meanwhile leave it
  // alone, so an answer costs no timer update.
  void arm_timer();
  void on_timer();

  const ClientSettings& settings_;
  // By echo number. Every call of a table waits equally long, so the order of the numbers is
  // the order of the deadlines.
  std::map<std::uint64_t, PendingCall> calls_;
  std::deque<std::uint64_t> unsent_;  // calls waiting for a connection
  std::uint64_t next_echo_ = 1;
  boost::asio::steady_timer timer_;
  bool timer_set_ = false;
};

}  // namespace tarnwick::onebot
