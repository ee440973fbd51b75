#include "core/history_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "core/system_error_words.h"
#include "text/encoding.h"
#include "text/utf8_chars.h"

namespace tarnwick {

namespace {

std::string digits(int value, int width) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%0*d", width, value);
  return buffer;
}

std::string date_text(const LocalTime& t) {
  return digits(t.year, 4) + "-" + digits(t.month, 2) + "-" + digits(t.day, 2);
}

// Writes all of `bytes`; "" or the reason it could not.
std::string write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return system_error_words(n < 0 ? errno : ENOSPC);
    done += static_cast<std::size_t>(n);
  }
  return {};
}

// Appends `bytes` to `path` in one write; "" or what failed.
std::string append_to(const std::string& folder, const std::string& path,
                      const std::string& bytes) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return folder + "：" + system_error_words(errno);
  }
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd < 0) return path + "：" + system_error_words(errno);
  const off_t before = ::lseek(fd, 0, SEEK_END);
  std::string failure = write_all(fd, bytes);
  // A write cut short (a full disk) would leave half a line for the next one to run on
  // from: take it back, so the file holds whole lines only.
  if (!failure.empty() && before >= 0) {
    while (::ftruncate(fd, before) != 0 && errno == EINTR) {
    }
  }
  if (::close(fd) != 0 && failure.empty() && errno != EINTR) failure = system_error_words(errno);
  return failure.empty() ? failure : path + "：" + failure;
}

// Appends `local_text` to `out` as one field. A message may be megabytes long: it is escaped
// straight into the line, never through a copy of its own.
void append_history_field(std::string& out, std::string_view local_text) {
  // The file is UTF-8 throughout, whatever bytes a peer sent.
  std::string repaired;
  if (!is_valid_utf8(local_text)) {
    repaired = valid_utf8(local_text);
    local_text = repaired;
  }
  for (char c : local_text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        out += c;
    }
  }
}

bool escaped_in_field(char c) {
  return c == '\\' || c == '\t' || c == '\r' || c == '\n';
}

// The bytes `local_text` takes as a field (one more for each escaped character; a text that
// is no valid UTF-8 may take more once repaired).
std::size_t history_field_size(std::string_view local_text) {
  return local_text.size() + static_cast<std::size_t>(std::count_if(
                                 local_text.begin(), local_text.end(), escaped_in_field));
}

// The bytes of `event`'s line: its time, four tabs, its fields and the LF.
std::size_t history_line_size(const HistoryEvent& event) {
  std::size_t size = 19 + 4 + 1;
  for (std::string_view field : {event.sender, event.received, event.reply, event.group}) {
    size += history_field_size(field);
  }
  return size;
}

// Appends `event`'s line to `out`. The caller makes room for the lines of one write at once
// (history_line_size): a room grown by doubling would hold a long line twice while it grows.
void append_history_line(std::string& out, const HistoryEvent& event) {
  const LocalTime& t = event.time;
  out += date_text(t);
  out += ' ';
  out += digits(t.hour, 2);
  out += ':';
  out += digits(t.minute, 2);
  out += ':';
  out += digits(t.second, 2);
  for (std::string_view field : {event.sender, event.received, event.reply, event.group}) {
    out += '\t';
    append_history_field(out, field);
  }
  out += '\n';
}

}  // namespace

std::string history_field(std::string_view local_text) {
  std::string field;
  field.reserve(history_field_size(local_text));
  append_history_field(field, local_text);
  return field;
}

std::string history_line(const HistoryEvent& event) {
  std::string line;
  line.reserve(history_line_size(event));
  append_history_line(line, event);
  return line;
}

std::string history_folder(const std::string& home) {
  return home.empty() ? std::string("history") : home + "/history";
}

std::string history_path(const std::string& home, const LocalTime& day) {
  return history_folder(home) + "/" + date_text(day) + ".tsv";
}

HistoryLines history_lines(const std::string& home, const std::vector<HistoryEvent>& events) {
  HistoryLines lines;
  // One write per day the events fall on (a batch may cross midnight).
  std::size_t k = 0;
  while (k < events.size()) {
    HistoryLines::File& file = lines.files.emplace_back();
    file.path = history_path(home, events[k].time);
    std::size_t end = k;
    std::size_t size = 0;
    for (; end < events.size() && history_path(home, events[end].time) == file.path; ++end) {
      size += history_line_size(events[end]);
    }
    file.bytes.reserve(size);
    for (; k < end; ++k) append_history_line(file.bytes, events[k]);
  }
  return lines;
}

std::string HistoryFile::write(const std::string& home, const HistoryLines& lines) {
  if (lines.files.empty()) return {};
  const std::string folder = history_folder(home);
  std::string failure;
  std::lock_guard lock(mutex_);
  for (const HistoryLines::File& file : lines.files) {
    std::string error = append_to(folder, file.path, file.bytes);
    if (failure.empty()) failure = std::move(error);
  }
  return failure;
}

}  // namespace tarnwick
