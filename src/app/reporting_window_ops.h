#pragma once
// Window operations that tell what the windows would show. ReportingWindowOps wraps other
// window operations (the headless ones when there is no display), passes every call on and
// reports to a WindowWatcher: each changed status text, each picture, each message box and
// address to open, and after each hop to the window's thread the event rows it added and the
// friend list it filled. It sees only the window operations, so it works for every transport
// of the bot.

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ui/window_ops.h"

namespace tarnwick {

// One row of the event list, as it shows it (local text).
struct ShownEvent {
  std::string number;   // 事件序号
  std::string content;  // 收到内容
  std::string sender;   // 来自uin
  std::string clock;    // 时间
  std::string reply;    // 回复内容
};

// Receives the reports. Calls come from whichever thread changed the windows; those of one
// hop to the window's thread come in order, while that hop still holds the window.
class WindowWatcher {
 public:
  virtual ~WindowWatcher() = default;
  virtual void status_changed(int part, const std::string& text) = 0;
  virtual void picture_shown(const ImageBytes& image) = 0;
  virtual void events_added(const std::vector<ShownEvent>& events) = 0;
  virtual void friends_loaded(int count) = 0;
  virtual void message_box_shown(const std::string& text) = 0;
  virtual void address_opened(const std::string& address) = 0;
};

class ReportingWindowOps : public WindowOps {
 public:
  ReportingWindowOps(WindowOps& inner, WindowWatcher& watcher);
  ~ReportingWindowOps() override;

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
  // Returns early, and from then on at once, after end_waits(): the run is ending.
  void wait_with_events(int ms) override;
  void run_on_window_thread(const std::function<void()>& fn) override;
  void end_program() override;

  // Wakes every wait_with_events now and later.
  void end_waits();

 private:
  class WatchedList;
  void report_hop();

  WindowOps& inner_;
  WindowWatcher& watcher_;
  std::unique_ptr<WatchedList> friend_list_;
  std::unique_ptr<WatchedList> event_list_;
  std::unique_ptr<WatchedList> keyword_list_;

  std::mutex status_mutex_;
  std::map<int, std::string> shown_status_;

  std::mutex wait_mutex_;
  std::condition_variable wait_wake_;
  bool waits_ended_ = false;

  // Guarded by the window (inside run_on_window_thread): the number of the last event row
  // reported.
  long long reported_number_ = 0;
};

}  // namespace tarnwick
