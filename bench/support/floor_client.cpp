/*
 * Runs a loop that long-polls and answers each message received with one "pong" send. Each request
 * goes either through a fresh libcurl handle or through one ResumingPoster kept for the whole run.
 * `stop` is checked only between poll rounds, so a poll already in flight finishes first.
 */
#include "floor_client.h"

#include <chrono>
#include <thread>

#include "core/protocol_requests.h"
#include "core/protocol_responses.h"
#include "plain_post.h"

namespace tarnwick::bench {

void run_floor_client(const Config& config, const LoginSnapshot& login, const std::string& cookies,
                      int pause_ms, const std::atomic<bool>& stop, bool resume) {
  ResumingPoster poster(config.ca_file);
  const auto post = [&](const std::string& url, const std::string& body) {
    return resume ? poster.post(url, body, cookies)
                  : plain_post(url, body, cookies, config.ca_file);
  };
  // The poll body stays the same for the whole run, so it is built once outside the loop.
  const std::string poll_body = form_body(poll2_json(login.ptwebqq, login.psessionid));
  while (!stop) {
    std::string answer = post(poll2_url(config), poll_body);
    for (const PollMessage& m : read_poll_answer(answer).messages) {
      std::string body = form_body(send_json(m.sender, "pong", "1", login.psessionid));
      post(send_url(config), body);
    }
    if (pause_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
  }
}

}  // namespace tarnwick::bench
