#pragma once
// The window operations without a display: everything the windows would show is kept in
// memory where tests (and runs without a display) read it back. Calls from any thread run one
// at a time under one recursive lock, as if all ran on the window's thread.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ui/headless_list.h"
#include "ui/window_ops.h"

namespace tarnwick {

class HeadlessWindowOps : public WindowOps {
 public:
  HeadlessWindowOps();

  void set_status_text(int part, const std::string& text) override;
  std::string status_text(int part) const override;
  void set_picture(const ImageBytes& image) override;
  ReportList& list(ListId id) override;
  std::string get_text(TextId id) const override;
  void set_text(TextId id, const std::string& text) override;
  void set_text_colour(TextId id, std::uint32_t rgb) override;
  void message_box(const std::string& text) override;
  bool ask_yes_no(const std::string& text) override;
  void shell_open(const std::string& address) override;
  void process_events() override;
  void wait_with_events(int ms) override;
  void run_on_window_thread(const std::function<void()>& fn) override;
  void end_program() override;

  // What the windows would show.
  HeadlessReportList& headless_list(ListId id);
  // The picture box: the last bytes that started like a PNG or JPEG image ("" otherwise).
  ImageBytes picture() const;
  // 0xRRGGBB; black until set.
  std::uint32_t text_colour(TextId id) const;
  // Every message box shown and every address opened, in order.
  std::vector<std::string> message_boxes() const;
  // Every yes/no question asked, in order.
  std::vector<std::string> questions() const;
  std::vector<std::string> opened_addresses() const;
  int end_program_calls() const;

  // Called after each message box is recorded, on the calling thread and outside the lock
  // (unless the caller holds it through run_on_window_thread); it decides nothing.
  void set_message_box_hook(std::function<void(const std::string&)> hook);
  // The answer every later yes/no question gets (No until set).
  void set_yes_no_answer(bool yes);
  // Called instead of ending the process. Without one, end_program runs the exit cleanup
  // (if set) and ends the process at once with exit code 0.
  void set_end_program_handler(std::function<void()> handler);
  void set_exit_cleanup(std::function<void()> cleanup);

 private:
  std::shared_ptr<std::recursive_mutex> lock_;
  HeadlessReportList friend_list_;
  HeadlessReportList event_list_;
  HeadlessReportList keyword_list_;
  std::map<int, std::string> status_;
  ImageBytes picture_;
  std::map<TextId, std::string> texts_;
  std::map<TextId, std::uint32_t> colours_;
  std::vector<std::string> message_boxes_;
  std::vector<std::string> questions_;
  bool yes_no_answer_ = false;
  std::vector<std::string> opened_;
  int end_calls_ = 0;
  std::function<void(const std::string&)> message_box_hook_;
  std::function<void()> end_handler_;
  std::function<void()> exit_cleanup_;
};

}  // namespace tarnwick
