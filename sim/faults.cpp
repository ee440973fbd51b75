/*
 * Turns one injected Fault into the HTTP answer or a side effect for the request being served.
 * Kinds that replace the answer (empty, close, garbage, http500) fill `res` and return true. slow
 * and qr_expire act on SimState and return false, so the normal handler still answers.
 */
#include "sim/faults.h"

namespace tarnwick::sim {

bool apply_fault(const Fault& fault, SimState& state, httplib::Response& res) {
  switch (fault.kind) {
    case FaultKind::empty:
      res.status = 200;
      res.set_content("", "text/plain");
      return true;
    case FaultKind::close:
      // The status line and headers go out, then the connection drops before the promised
      // body: the client sees a cut-off answer.
      res.status = 200;
      res.set_content_provider(4096, "application/json",
                               [](size_t, size_t, httplib::DataSink&) { return false; });
      res.set_header("Connection", "close");
      return true;
    case FaultKind::garbage: {
      static const char kGarbage[] =
          "\xff\xfe\x00\x01<html>\x8f\x8f\x80{\"retc\xc3\x28ode\":[[[\x1b]9;\xe9\x80\x01"
          "ptuiCB('\n\r\n\x7f\xa1\xa1";
      res.status = 200;
      res.set_content(std::string(kGarbage, sizeof kGarbage - 1), "text/html");
      return true;
    }
    case FaultKind::http500:
      res.status = 500;
      res.set_content("<html><body><h1>500 Internal Server Error</h1></body></html>", "text/html");
      return true;
    case FaultKind::slow:
      // The wait goes through SimState rather than a plain sleep.
      state.sleep_for(std::chrono::milliseconds(fault.delay_ms));
      return false;
    case FaultKind::qr_expire:
      state.expire_login();
      return false;
  }
  // Only a kind value outside the listed cases reaches this line; it leaves the normal answer in
  // place.
  return false;
}

}  // namespace tarnwick::sim
