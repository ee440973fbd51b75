#pragma once
// The API calls of one client: each gets an echo and a deadline; a call made while no
// connection is open waits for one; an answer finds its call by the echo. Used on the
// client's thread only.

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "onebot/client.h"
#include "onebot/event_reader.h"
#include "onebot/link_session.h"

namespace tarnwick::onebot {

class CallTable {
 public:
  CallTable(boost::asio::io_context& ioc, const ClientSettings& settings)
      : ioc_(ioc), settings_(settings) {}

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
  struct PendingCall {
    std::string frame;
    std::function<void(CallResult)> done;
    std::unique_ptr<boost::asio::steady_timer> deadline;
    bool written = false;
  };

  void finish(const std::string& echo, CallResult result);

  boost::asio::io_context& ioc_;
  const ClientSettings& settings_;
  std::map<std::string, PendingCall> calls_;
  std::deque<std::string> unsent_;  // echoes of calls waiting for a connection
  std::uint64_t next_echo_ = 1;
};

}  // namespace tarnwick::onebot
