/*
 * Keeps in memory what a window would show or ask, so that tests and runs without a display can
 * read it back through the getters. Each setter and getter takes the one recursive mutex that the
 * three lists also use, so calls from different threads run one after another. The message-box
 * hook, the end handler and the exit cleanup are copied under the lock and called outside it.
 * end_program either hands over to the installed handler or ends the process directly.
 */
#include "ui/headless_window_ops.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <utility>

namespace tarnwick {

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

// Only the leading signature is checked, PNG's eight bytes or JPEG's three; the rest of the bytes
// is not examined.
bool looks_like_image(const ImageBytes& bytes) {
  static constexpr char kPng[] = "\x89PNG\r\n\x1a\n";
  if (bytes.size() >= 8 && bytes.compare(0, 8, kPng, 8) == 0) return true;
  return bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
         static_cast<unsigned char>(bytes[1]) == 0xD8 &&
         static_cast<unsigned char>(bytes[2]) == 0xFF;
}

}  // namespace

HeadlessWindowOps::HeadlessWindowOps()
    : lock_(std::make_shared<std::recursive_mutex>()),
      friend_list_(list_column_count(ListId::kFriendList), lock_),
      event_list_(list_column_count(ListId::kEventList), lock_),
      keyword_list_(list_column_count(ListId::kKeywordList), lock_) {}

void HeadlessWindowOps::set_status_text(int part, const std::string& text) {
  Guard guard(*lock_);
  // Negative parts are dropped; status_text returns "" for a part never set.
  if (part >= 0) status_[part] = text;
}

std::string HeadlessWindowOps::status_text(int part) const {
  Guard guard(*lock_);
  auto it = status_.find(part);
  return it == status_.end() ? std::string() : it->second;
}

void HeadlessWindowOps::set_picture(const ImageBytes& image) {
  Guard guard(*lock_);
  // Bytes that fail the check clear the picture instead of keeping the previous one.
  picture_ = looks_like_image(image) ? image : ImageBytes();
}

ReportList& HeadlessWindowOps::list(ListId id) {
  // Takes no lock: it only picks one of the three members, and each list locks its own calls.
  return headless_list(id);
}

HeadlessReportList& HeadlessWindowOps::headless_list(ListId id) {
  switch (id) {
    case ListId::kFriendList:
      return friend_list_;
    case ListId::kEventList:
      return event_list_;
    case ListId::kKeywordList:
      break;
  }
  return keyword_list_;
}

std::string HeadlessWindowOps::get_text(TextId id) const {
  Guard guard(*lock_);
  auto it = texts_.find(id);
  return it == texts_.end() ? std::string() : it->second;
}

void HeadlessWindowOps::set_text(TextId id, const std::string& text) {
  Guard guard(*lock_);
  texts_[id] = text;
}

void HeadlessWindowOps::set_text_colour(TextId id, std::uint32_t rgb) {
  Guard guard(*lock_);
  // Only the low 24 bits are kept: 0xFF123456 is stored as 0x123456.
  colours_[id] = rgb & 0xFFFFFFu;
}

std::uint32_t HeadlessWindowOps::text_colour(TextId id) const {
  Guard guard(*lock_);
  auto it = colours_.find(id);
  return it == colours_.end() ? 0u : it->second;
}

void HeadlessWindowOps::message_box(const std::string& text) {
  std::function<void(const std::string&)> hook;
  {
    Guard guard(*lock_);
    message_boxes_.push_back(text);
    hook = message_box_hook_;
  }
  // Called after the lock is released, so a hook that blocks or waits on another thread does not
  // hold up the other calls.
  if (hook) hook(text);
}

bool HeadlessWindowOps::ask_yes_no(const std::string& text) {
  Guard guard(*lock_);
  questions_.push_back(text);
  return yes_no_answer_;
}

std::vector<std::string> HeadlessWindowOps::questions() const {
  Guard guard(*lock_);
  return questions_;
}

void HeadlessWindowOps::set_yes_no_answer(bool yes) {
  Guard guard(*lock_);
  yes_no_answer_ = yes;
}

void HeadlessWindowOps::shell_open(const std::string& address) {
  Guard guard(*lock_);
  opened_.push_back(address);
}

void HeadlessWindowOps::process_events() {
  // Nothing is queued for a window that does not exist; taking the lock once lets a call
  // from another thread that is running right now finish first, as the event loop would.
  Guard guard(*lock_);
}

void HeadlessWindowOps::wait_with_events(int ms) {
  if (ms <= 0) return;
  using Clock = std::chrono::steady_clock;
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  // "More than `ms` have passed": wait until strictly after the end.
  for (auto now = Clock::now(); now <= end; now = Clock::now()) {
    process_events();
    const auto step = std::chrono::milliseconds(5);
    const auto left = end - now + std::chrono::microseconds(50);
    std::this_thread::sleep_for(left < step ? left : Clock::duration(step));
  }
}

void HeadlessWindowOps::run_on_window_thread(const std::function<void()>& fn) {
  Guard guard(*lock_);
  if (fn) fn();
}

void HeadlessWindowOps::end_program() {
  std::function<void()> handler;
  std::function<void()> cleanup;
  {
    Guard guard(*lock_);
    ++end_calls_;
    handler = end_handler_;
    cleanup = exit_cleanup_;
  }
  if (handler) {
    // An installed handler replaces the whole exit: no cleanup runs and the process goes on.
    handler();
    return;
  }
  if (cleanup) cleanup();
  // std::_Exit need not flush C streams, so pending output is flushed first.
  std::fflush(nullptr);
  // Workers may be inside a request: end at once, without running static destructors
  // under their feet.
  std::_Exit(0);
}

ImageBytes HeadlessWindowOps::picture() const {
  Guard guard(*lock_);
  return picture_;
}

std::vector<std::string> HeadlessWindowOps::message_boxes() const {
  Guard guard(*lock_);
  return message_boxes_;
}

std::vector<std::string> HeadlessWindowOps::opened_addresses() const {
  Guard guard(*lock_);
  return opened_;
}

int HeadlessWindowOps::end_program_calls() const {
  Guard guard(*lock_);
  return end_calls_;
}

void HeadlessWindowOps::set_message_box_hook(std::function<void(const std::string&)> hook) {
  Guard guard(*lock_);
  message_box_hook_ = std::move(hook);
}

void HeadlessWindowOps::set_end_program_handler(std::function<void()> handler) {
  Guard guard(*lock_);
  end_handler_ = std::move(handler);
}

void HeadlessWindowOps::set_exit_cleanup(std::function<void()> cleanup) {
  Guard guard(*lock_);
  exit_cleanup_ = std::move(cleanup);
}

}  // namespace tarnwick
