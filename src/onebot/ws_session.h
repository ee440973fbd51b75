#pragma once
// What a dialled and a listening connection do alike once their WebSocket is open: frames
// out in order, frames in, and the Close frame at a stop. Internal to the OneBot library;
// included by the two files that make connections.

#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "onebot/event_reader.h"
#include "onebot/link_session.h"

namespace tarnwick::onebot {

template <class Next>
class WsSession : public SessionBase {
 public:
  void write(std::string frame) override {
    outbox_.push_back(std::move(frame));
    if (outbox_.size() == 1) write_next();
  }

  void say_goodbye(std::function<void()> done) override {
    if (closed_ || !opened_) {
      close();
      return done();
    }
    opened_ = false;
    ws_.async_close(boost::beast::websocket::close_code::normal,
                    [self = self(), done = std::move(done)](const boost::beast::error_code&) {
                      self->close();
                      done();
                    });
  }

 protected:
  // `stream_needs` (a wss:// stream's TLS context) is kept alive until the stream is gone.
  WsSession(SessionOwner& owner, boost::beast::websocket::stream<Next> ws,
            std::shared_ptr<void> stream_needs = nullptr)
      : owner_(owner), stream_needs_(std::move(stream_needs)), ws_(std::move(ws)) {}

  // A frame could not be read or written.
  virtual void failed() = 0;

  // The WebSocket is open: the owner learns of it, and frames are read from here on.
  void begin_frames() {
    if (closed_) return;
    opened_ = true;
    ws_.text(true);
    owner_.opened(shared_from_this());
    read_next();
  }

  SessionOwner& owner_;
  // Declared before the stream: destroyed after it.
  std::shared_ptr<void> stream_needs_;
  boost::beast::websocket::stream<Next> ws_;
  bool opened_ = false;
  bool closed_ = false;

 private:
  std::shared_ptr<WsSession> self() {
    return std::static_pointer_cast<WsSession>(shared_from_this());
  }

  void read_next() {
    if (closed_) return;
    ws_.async_read(buffer_, [self = self()](const boost::beast::error_code& ec, std::size_t) {
      if (ec) return self->failed();
      auto data = self->buffer_.cdata();
      Frame frame =
          read_frame(std::string_view(static_cast<const char*>(data.data()), data.size()));
      // The frame's room is given back before what was read from it is handed on, so a large
      // frame is not held beside its value; room past a usual frame's is not kept.
      self->buffer_.consume(self->buffer_.size());
      if (self->buffer_.capacity() > kKeptReadBufferBytes) self->buffer_.shrink_to_fit();
      self->owner_.frame_arrived(self, std::move(frame));
      self->read_next();
    });
  }

  void write_next() {
    if (closed_ || outbox_.empty()) return;
    ws_.async_write(boost::asio::buffer(outbox_.front()),
                    [self = self()](const boost::beast::error_code& ec, std::size_t) {
                      if (ec) return self->failed();
                      self->outbox_.pop_front();
                      self->write_next();
                    });
  }

  boost::beast::flat_buffer buffer_;
  std::deque<std::string> outbox_;
};

}  // namespace tarnwick::onebot
