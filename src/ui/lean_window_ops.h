#pragma once
// The window operations of the run without a display (tarnwick --headless), where nobody
// sees a list: its output lines and the history are the record. So nothing is kept that only
// a window would show. The event list holds the rows of one hop to the window's thread, while
// they are reported (ReportingWindowOps reads them at the end of the hop), and afterwards only
// its newest row, from which the next rows are numbered; the friend and keyword lists keep
// their row count alone; pictures, texts, message boxes and addresses are not kept. Calls from
// any thread run one at a time under one lock, as if all ran on the window's thread.
//
// Tests that read back what the windows would show use HeadlessWindowOps instead.

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "ui/headless_list.h"
#include "ui/window_ops.h"

namespace tarnwick {

class LeanWindowOps : public WindowOps {
 public:
  LeanWindowOps();
  ~LeanWindowOps() override;

  void set_status_text(int part, const std::string& text) override;
  std::string status_text(int part) const override;
  void set_picture(const ImageBytes& image) override {}
  ReportList& list(ListId id) override;
  std::string get_text(TextId id) const override { return {}; }
  void set_text(TextId id, const std::string& text) override {}
  void set_text_colour(TextId id, std::uint32_t rgb) override {}
  void message_box(const std::string& text) override {}
  bool ask_yes_no(const std::string& text) override { return false; }
  void shell_open(const std::string& address) override {}
  void process_events() override;
  void wait_with_events(int ms) override;
  // Runs `fn`, then lets the event list's rows but the newest go.
  void run_on_window_thread(const std::function<void()>& fn) override;
  // Ends the process at once with exit code 0, output flushed.
  void end_program() override;

 private:
  class CountedList;

  std::shared_ptr<std::recursive_mutex> lock_;
  HeadlessReportList event_list_;
  std::unique_ptr<CountedList> friend_list_;
  std::unique_ptr<CountedList> keyword_list_;
  std::map<int, std::string> status_;
};

}  // namespace tarnwick
