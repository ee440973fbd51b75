#pragma once
// What the client and its connections say to each other. Internal to the OneBot library.

#include <boost/asio/io_context.hpp>
#include <memory>
#include <string>
#include <string_view>

#include "onebot/client.h"

namespace tarnwick::onebot {

// How an attempt or a connection ended.
enum class EndReason { kNetwork, kRefused, kUntrusted, kQuiet };

// One connection attempt and, when it opens, the connection. Its asynchronous operations hold
// it alive; the client keeps the current one and ignores whatever an old one reports.
class SessionBase : public std::enable_shared_from_this<SessionBase> {
 public:
  virtual ~SessionBase() = default;
  virtual void run() = 0;
  virtual void write(std::string frame) = 0;
  virtual void close() = 0;
};

// What a session needs of the client; every call on the client's thread.
class SessionOwner {
 public:
  virtual void opened(const std::shared_ptr<SessionBase>& session) = 0;
  virtual void frame_arrived(const std::shared_ptr<SessionBase>& session,
                             std::string_view text) = 0;
  virtual void ended(const std::shared_ptr<SessionBase>& session, EndReason reason) = 0;
  virtual const ClientSettings& settings() const = 0;
  virtual boost::asio::io_context& ioc() = 0;

 protected:
  ~SessionOwner() = default;
};

}  // namespace tarnwick::onebot
