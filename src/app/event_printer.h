#pragma once
// The lines a run without a window prints on standard output, one per event, for a person
// or for the journal: plain text, or with --json one JSON object per line, each valid UTF-8
// whatever bytes a path or a code held. Line breaks and other control characters inside a
// text are written as escapes, so one event stays one line.

#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/reporting_window_ops.h"

namespace tarnwick {

// Where the package puts its example rules.
inline constexpr std::string_view kExampleRules = "/usr/share/doc/tarnwick/examples/word.ini";

class EventPrinter {
 public:
  // Writes to `out` (standard output), flushing after each event.
  EventPrinter(std::FILE* out, bool json);

  // Paths, addresses and the QR code's content are UTF-8 (or bytes as the system gives them).
  void started(const std::string& version, const std::string& home);
  void address_opened(const std::string& address);
  void status(const std::string& local_text);
  // `drawing`: the code as lines of block characters (text output only); `content`: what it
  // holds, "" when it could not be read.
  // `problem`: why the code could not be read, when the reader did not run to its end.
  void qr_code(const std::string& file, const std::string& content,
               const std::vector<std::string>& drawing, const std::string& problem = {});
  // The picture could not be saved.
  void qr_not_saved(const std::string& reason);
  void friends_loaded(int count);
  // There is no rule file at `path`: no message will get a reply.
  void no_rules(const std::string& path);
  void event(const ShownEvent& local_event);
  void message_box(const std::string& local_text);
  // `retry_seconds` < 0: no new try.
  void login_failed(const std::string& local_reason, int retry_seconds);
  void stopping(const std::string& signal_name);
  // The start-up mark the benchmarks wait for (TARNWICK_REPORT_SHOWN).
  void shown_mark();

 private:
  // Reads its texts where the caller holds them, until the event is written.
  struct Field {
    std::string_view name;
    std::string_view value;  // UTF-8
    bool number = false;
  };
  // One event: `text` for the text output, `fields` for JSON.
  void emit(const std::string& kind, const std::string& text, const std::vector<Field>& fields);
  void write_line(const std::string& line);

  std::FILE* out_;
  bool json_;
  std::mutex mutex_;
};

// Who sent the message of an event row: the sender column is the account number, followed
// by "@<group>" for a group member's message.
struct EventSender {
  std::string account;
  std::string group;  // decimal; empty for a friend's message
};
EventSender event_sender(const std::string& sender_column);

// Text for one line of output, always valid UTF-8: CR, LF, tab and the other control
// characters (C0, DEL and C1, which could steer a terminal) become \r, \n, \t, \xNN,
// \u00NN; a byte that begins no UTF-8 character becomes \xNN.
std::string printable(const std::string& text);

// A JSON string (with its quotes) for the text; a byte that begins no UTF-8 character
// stands as U+FFFD, so the line is valid JSON.
std::string json_quoted(const std::string& text);

}  // namespace tarnwick
