#pragma once
// One shape for both ways the bot reaches the service: the web client's HTTP protocol (QR
// login, long poll) and a OneBot v11 implementation. The start command, the window and the
// run without a window talk to a Transport without asking which one it is.

#include <string>

#include "core/send_result.h"

namespace tarnwick {

// The state the user watches.
struct TransportState {
  // Where the start stands, or why it ended: the status bar's phase (without its notes).
  std::string phase;
  // The last start is over and will not come back by itself: the login failed or its
  // session ended for good, or the OneBot address or token can never work.
  bool given_up = false;
};

class Transport {
 public:
  virtual ~Transport() = default;

  // The press of "显二维码": a login with a fresh QR code, or a connection to the OneBot
  // implementation, replacing an earlier start. Returns at once; any thread.
  virtual void start() = 0;
  // Ends the connection and the waits of its workers now (the context joins the workers);
  // nothing starts again afterwards.
  virtual void stop() = 0;
  // The logged-in account's number (decimal); "" while it is not known.
  virtual std::string account() const = 0;
  // Fetches the friend list again and shows it; on a worker, never the window's thread.
  virtual void load_friends() = 0;
  // Sends `text` (local text) to the friend numbered `to` (decimal); on a worker.
  virtual SendResult send_reply(const std::string& to, const std::string& text) = 0;
  virtual TransportState state() const = 0;
};

}  // namespace tarnwick
