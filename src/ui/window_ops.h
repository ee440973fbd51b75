#pragma once
// The window operations that the bot logic and the keyword window's commands use. The Qt
// windows implement them (src/ui/qt); HeadlessWindowOps keeps everything in memory for tests
// and for runs without a display.
//
// Threads: any thread may call these. Each call runs on the window's thread (or, headless,
// one call at a time as if it did) and returns when done. run_on_window_thread() runs a
// whole group of calls, such as one event row and its sort, in one such hop.

#include <cstdint>
#include <functional>
#include <string>

#include "lists/report_list.h"

namespace tarnwick {

// Image file bytes (PNG or JPEG).
using ImageBytes = std::string;

enum class ListId {
  kFriendList,   // main window, 超级列表框1
  kEventList,    // main window, 超级列表框2
  kKeywordList,  // keyword window, 超级列表框1
};

// The number of columns of each list, the same in every implementation.
constexpr int list_column_count(ListId id) {
  switch (id) {
    case ListId::kFriendList:
      return 4;  // 序号, 昵称, uin, 是否在线
    case ListId::kEventList:
      return 5;  // 事件序号, 收到内容, 来自uin, 时间, 回复内容
    case ListId::kKeywordList:
      return 2;  // 序号, 关键词
  }
  return 0;
}

enum class TextId {
  kKeywordBox,     // keyword window, 编辑框1
  kReplyBox,       // keyword window, 编辑框2 (multi-line; line breaks are CR LF)
  kKeywordStatus,  // keyword window, 透明标签2
};

class WindowOps {
 public:
  virtual ~WindowOps() = default;

  // Status bar 状态条1 of the main window.
  virtual void set_status_text(int part, const std::string& text) = 0;
  virtual std::string status_text(int part) const = 0;
  // Picture box 图片框1; bytes that hold no image leave it empty.
  virtual void set_picture(const ImageBytes& image) = 0;

  virtual ReportList& list(ListId id) = 0;

  virtual std::string get_text(TextId id) const = 0;
  virtual void set_text(TextId id, const std::string& text) = 0;
  // 0xRRGGBB.
  virtual void set_text_colour(TextId id, std::uint32_t rgb) = 0;

  // Modal, caption "信息：", OK button; returns when closed.
  virtual void message_box(const std::string& text) = 0;
  // The same box with the buttons Yes and No; true when Yes was chosen.
  virtual bool ask_yes_no(const std::string& text) = 0;
  // The desktop's open action for an address; no result.
  virtual void shell_open(const std::string& address) = 0;

  // Handles the calling thread's pending window events.
  virtual void process_events() = 0;
  // Returns once more than `ms` milliseconds have passed, handling window events meanwhile.
  virtual void wait_with_events(int ms) = 0;

  // Runs `fn` on the window's thread and returns when it has run.
  virtual void run_on_window_thread(const std::function<void()>& fn) = 0;

  // Runs the exit cleanup and ends the process with exit code 0.
  virtual void end_program() = 0;
};

}  // namespace tarnwick
