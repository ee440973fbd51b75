#pragma once
// The history of answered messages: every event row, as it is added, also goes as one line
// to history/YYYY-MM-DD.tsv in the home folder, so what was answered outlives the window.
// The lines are UTF-8, fields separated by tabs: time, sender, received text, reply (with the
// mark of a reply that was not sent), group (empty for a friend's message).

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "text/clock.h"

namespace tarnwick {

// One event as the history keeps it (texts are local text). It reads its texts where the
// caller holds them: a received text may be megabytes long.
struct HistoryEvent {
  LocalTime time;
  std::string_view sender;
  std::string_view received;
  std::string_view reply;
  // The group's number for a group member's message; empty for a friend's.
  std::string_view group;
};

// Events' lines ready to be appended: the bytes for each file (day) they fall on, in order.
struct HistoryLines {
  struct File {
    std::string path;
    std::string bytes;
  };
  std::vector<File> files;
};

// A text as one field of a line: UTF-8, with backslash, tab, CR and LF written as \\, \t,
// \r and \n, so that a field never splits its line or its neighbours.
std::string history_field(std::string_view local_text);
// The line of one event, ending in LF. The time reads "YYYY-MM-DD HH:MM:SS".
std::string history_line(const HistoryEvent& event);
// "<home>/history" ("history" for an empty home, as tarnwick.ini is looked up there).
std::string history_folder(const std::string& home);
// "<home>/history/YYYY-MM-DD.tsv" for the event's day.
std::string history_path(const std::string& home, const LocalTime& day);
// The events' lines, each for the file of its day; they hold their own bytes, so the texts
// the events read may go before the lines are written.
HistoryLines history_lines(const std::string& home, const std::vector<HistoryEvent>& events);

class HistoryFile {
 public:
  // Appends the lines to their files, creating the folder (mode 0700) and the files (mode
  // 0600) when missing. "" when all were written, else what failed first (the file or folder
  // and the system's reason, in words the status bar shows).
  std::string write(const std::string& home, const HistoryLines& lines);

 private:
  std::mutex mutex_;
};

}  // namespace tarnwick
