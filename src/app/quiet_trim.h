#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

namespace tarnwick {

// Hands the memory a burst of events left free back to the system once the burst is over.
// A flood's working memory is left free in pieces between what lives on, so the heap keeps
// its largest size unless it is trimmed; trimming after every large poll answer kept the
// resident set flat but doubled a flood's CPU per event (the pages given back are faulted in
// again by the next answer). Here the trim waits until `quiet_ms` pass without events, after
// at least `events_before_trim` of them: once per burst, never while idle.
class QuietTrim {
 public:
  explicit QuietTrim(int quiet_ms = 250, std::size_t events_before_trim = 200);
  ~QuietTrim();
  QuietTrim(const QuietTrim&) = delete;
  QuietTrim& operator=(const QuietTrim&) = delete;

  // From any thread, for each batch of events shown.
  void events_seen(std::size_t count);
  // How many trims have run: for tests.
  std::uint64_t trims() const;

 private:
  void run();

  const int quiet_ms_;
  const std::size_t events_before_trim_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::size_t events_ = 0;      // since the last trim
  std::uint64_t activity_ = 0;  // batches seen, ever
  std::uint64_t trims_ = 0;
  bool waiting_for_burst_ = true;  // the thread sleeps until a burst is owed
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace tarnwick
