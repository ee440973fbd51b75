/*
 * Implements the window operations for Qt. The state that other threads set or read, such as
 * status texts, the picture and the keyword window's boxes, is touched only inside calls_.run or
 * calls_.get, and changes are announced by signals that the main window shows. The three list
 * models are built on the same calls_. Test hooks can replace the desktop opener, close message
 * boxes and stop the process from ending.
 */
#include "ui/qt/qt_window_ops.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMessageBox>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "ui/image/image_decode.h"
#include "ui/qt/keyword_config_window.h"
#include "ui/qt/list_columns.h"
#include "ui/qt/qt_text.h"

namespace tarnwick {
namespace {

// Copies the decoded RGBA pixels row by row through scanLine, width*4 bytes per row (165 wide
// gives 660). An empty decode, or an image Qt cannot allocate, gives a null QImage.
QImage to_qimage(const DecodedImage& decoded) {
  if (decoded.empty()) return {};
  QImage image(decoded.width, decoded.height, QImage::Format_RGBA8888);
  if (image.isNull()) return {};
  const std::size_t row_bytes = static_cast<std::size_t>(decoded.width) * 4;
  for (int y = 0; y < decoded.height; ++y) {
    std::memcpy(image.scanLine(y), decoded.rgba.data() + row_bytes * y, row_bytes);
  }
  return image;
}

}  // namespace

// calls_ is declared before the models, so it exists before they are built with it and is
// destroyed after them.
QtWindowOps::QtWindowOps()
    : friend_list_(std::make_unique<ReportListModel>(calls_, column_titles(kFriendListColumns))),
      event_list_(std::make_unique<ReportListModel>(calls_, column_titles(kEventListColumns))),
      keyword_list_(std::make_unique<ReportListModel>(calls_, column_titles(kKeywordListColumns))) {
}

// Closing calls_ first releases any worker still waiting on the window's thread.
QtWindowOps::~QtWindowOps() {
  calls_.close();
}

void QtWindowOps::set_status_text(int part, const std::string& text) {
  calls_.run([&] {
    // Only parts 0 and 1 exist; any other part is ignored.
    if (part < 0 || part >= static_cast<int>(status_.size())) return;
    status_[static_cast<std::size_t>(part)] = text;
    emit statusTextChanged(part, local_to_qstring(text));
  });
}

std::string QtWindowOps::status_text(int part) const {
  return calls_.get([&] {
    return part >= 0 && part < static_cast<int>(status_.size())
               ? status_[static_cast<std::size_t>(part)]
               : std::string();
  });
}

void QtWindowOps::set_picture(const ImageBytes& image) {
  // Decoding is the slow part; it runs on the caller's thread.
  QImage decoded = to_qimage(decode_image(image));
  // Only the copy and the signal run inside calls_, so the decoding does not hold up the window's
  // thread.
  calls_.run([&] {
    picture_ = decoded;
    emit pictureChanged(picture_);
  });
}

QImage QtWindowOps::picture() const {
  return calls_.get([&] { return picture_; });
}

ReportList& QtWindowOps::list(ListId id) {
  return model(id);
}

// Any id other than the friend or the event list falls through to the keyword list.
ReportListModel& QtWindowOps::model(ListId id) {
  switch (id) {
    case ListId::kFriendList:
      return *friend_list_;
    case ListId::kEventList:
      return *event_list_;
    case ListId::kKeywordList:
      break;
  }
  return *keyword_list_;
}

std::string QtWindowOps::get_text(TextId id) const {
  // keyword_window_ is a QPointer, so both no attached window and a destroyed one read as null:
  // reads then give an empty string and writes do nothing.
  return calls_.get([&] { return keyword_window_ ? keyword_window_->text(id) : std::string(); });
}

void QtWindowOps::set_text(TextId id, const std::string& text) {
  calls_.run([&] {
    if (keyword_window_) keyword_window_->set_text(id, text);
  });
}

void QtWindowOps::set_text_colour(TextId id, std::uint32_t rgb) {
  calls_.run([&] {
    if (keyword_window_) keyword_window_->set_text_colour(id, rgb);
  });
}

namespace {

// No owner window; modal for the whole application, as a box of the thread would be.
int run_box(const std::string& text, QMessageBox::StandardButtons buttons,
            const std::function<void(QMessageBox&)>& hook) {
  QMessageBox box(QMessageBox::NoIcon, ui_text(u8"信息："), local_to_qstring(text), buttons);
  box.setWindowModality(Qt::ApplicationModal);
  // The question's buttons speak the window's language, whatever the system's is.
  if (QAbstractButton* yes = box.button(QMessageBox::Yes)) yes->setText(ui_text(u8"是"));
  if (QAbstractButton* no = box.button(QMessageBox::No)) no->setText(ui_text(u8"否"));
  // A zero-time timer posts the hook, so it runs only after exec has started the box's event loop,
  // and it can then close the box.
  if (hook) QTimer::singleShot(0, &box, [&hook, &box] { hook(box); });
  return box.exec();
}

}  // namespace

void QtWindowOps::message_box(const std::string& text) {
  calls_.run([&] { run_box(text, QMessageBox::Ok, message_box_hook_); });
}

// Returns true only when the box ends with Yes; any other result gives false.
bool QtWindowOps::ask_yes_no(const std::string& text) {
  return calls_.get([&] {
    return run_box(text, QMessageBox::Yes | QMessageBox::No, message_box_hook_) == QMessageBox::Yes;
  });
}

void QtWindowOps::shell_open(const std::string& address) {
  calls_.run([&] {
    if (shell_open_hook_) {
      shell_open_hook_(address);
      return;
    }
    // The desktop's own handler for the address (xdg-open); no command line is built, and
    // an address it cannot open changes nothing.
    const QUrl url(local_to_qstring(address), QUrl::StrictMode);
    if (url.isValid() && !url.scheme().isEmpty()) QDesktopServices::openUrl(url);
  });
}

void QtWindowOps::process_events() {
  // Does nothing when called off the window's thread.
  if (calls_.on_window_thread()) QCoreApplication::processEvents();
}

// Waits at least ms milliseconds. Off the window's thread the call sleeps for ms+1. On the
// window's thread it runs nested event loops, each one quit by a precise timer set for the time
// still left. For example, with ms = 10 the first timer is set for 11 ms; if it fires at 10 ms,
// one more loop of 1 ms runs.
void QtWindowOps::wait_with_events(int ms) {
  if (ms <= 0) return;
  if (!calls_.on_window_thread()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms + 1));
    return;
  }
  QElapsedTimer elapsed;
  elapsed.start();
  while (elapsed.elapsed() <= ms) {
    const qint64 left = ms + 1 - elapsed.elapsed();
    if (left <= 0) break;
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(left), Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
  }
}

void QtWindowOps::run_on_window_thread(const std::function<void()>& fn) {
  calls_.run(fn);
}

// The cleanup runs in both cases. _Exit skips atexit handlers and static destructors and does not
// flush stdio buffers, so fflush(nullptr) writes out every C output stream first.
void QtWindowOps::end_program() {
  if (exit_cleanup_) exit_cleanup_();
  if (end_program_handler_) {
    end_program_handler_();
    return;
  }
  // Workers may sit in the middle of a request; the process ends under them at once, with
  // no destructor that could wait for one.
  std::fflush(nullptr);
  std::_Exit(0);
}

// The keyword window sets itself here on construction and clears the pointer in its destructor.
void QtWindowOps::attach_keyword_window(KeywordConfigWindow* window) {
  keyword_window_ = window;
}

// Later window calls from workers do nothing after this.
void QtWindowOps::release_waiting_workers() {
  calls_.close();
}

void QtWindowOps::set_shell_open_hook(std::function<void(const std::string&)> hook) {
  shell_open_hook_ = std::move(hook);
}

void QtWindowOps::set_message_box_hook(std::function<void(QMessageBox&)> hook) {
  message_box_hook_ = std::move(hook);
}

void QtWindowOps::set_exit_cleanup(std::function<void()> cleanup) {
  exit_cleanup_ = std::move(cleanup);
}

void QtWindowOps::set_end_program_handler(std::function<void()> handler) {
  end_program_handler_ = std::move(handler);
}

}  // namespace tarnwick
