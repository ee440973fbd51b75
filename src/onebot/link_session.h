#pragma once
// What the client and its connections say to each other. Internal to the OneBot library.

#include <boost/asio/io_context.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "onebot/client.h"
#include "onebot/event_reader.h"

namespace tarnwick::onebot {

// A connection's read buffer keeps room for frames up to this size between frames; a larger
// frame's room is given back once it is read.
inline constexpr std::size_t kKeptReadBufferBytes = 256u << 10;

// How an attempt or a connection ended.
enum class EndReason { kNetwork, kRefused, kUntrusted, kQuiet, kTlsFailed, kNotFound };

// What a connection carries. A dialled one carries both; one that an implementation opens
// says so in its X-Client-Role header.
enum class Role { kUniversal, kApi, kEvent };

inline bool carries_api(Role role) {
  return role != Role::kEvent;
}
inline bool carries_events(Role role) {
  return role != Role::kApi;
}

// One connection attempt and, when it opens, the connection. Its asynchronous operations hold
// it alive; the client keeps the current one and ignores whatever an old one reports.
class SessionBase : public std::enable_shared_from_this<SessionBase> {
 public:
  virtual ~SessionBase() = default;
  virtual void run() = 0;
  virtual void write(std::string frame) = 0;
  virtual void close() = 0;
  // An open WebSocket sends a Close frame and is closed once it is out (or has failed); one
  // that never opened is closed at once. `done` runs once, on the client's thread.
  virtual void say_goodbye(std::function<void()> done) {
    close();
    done();
  }
  virtual Role role() const { return Role::kUniversal; }
  // The account the implementation named (X-Self-ID); 0 when unknown.
  virtual std::uint64_t self_id() const { return 0; }
};

// What a session needs of the client; every call on the client's thread.
class SessionOwner {
 public:
  virtual void opened(const std::shared_ptr<SessionBase>& session) = 0;
  // A frame, read while the connection's buffer still held it.
  virtual void frame_arrived(const std::shared_ptr<SessionBase>& session, Frame frame) = 0;
  virtual void ended(const std::shared_ptr<SessionBase>& session, EndReason reason) = 0;
  // Whether a connection for this account may open (asked before the WebSocket opens).
  virtual bool admits(std::uint64_t self_id) = 0;
  virtual const ClientSettings& settings() const = 0;
  virtual boost::asio::io_context& ioc() = 0;

 protected:
  ~SessionOwner() = default;
};

}  // namespace tarnwick::onebot
