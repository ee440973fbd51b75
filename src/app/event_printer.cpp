#include "app/event_printer.h"

#include <algorithm>

#include "text/utf8_chars.h"

namespace tarnwick {

namespace {

constexpr char kHex[] = "0123456789abcdef";

bool all_digits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

EventSender event_sender(const std::string& sender_column) {
  const std::size_t at = sender_column.rfind('@');
  if (at == std::string::npos) return {sender_column, {}};
  std::string_view account(sender_column.data(), at);
  std::string_view group(sender_column.data() + at + 1, sender_column.size() - at - 1);
  // Only "<number>@<number>" is a group member's row; anything else is shown as it is.
  if (!all_digits(account) || !all_digits(group) || group.size() > 20) return {sender_column, {}};
  return {std::string(account), std::string(group)};
}

namespace {

// Stands in for a line that is only measured: what the append functions below would add to
// a text, counted. A message may be megabytes long: its line is measured first and made in
// a room of that size, not in one that doubles while the line grows.
struct MeasuredText {
  std::size_t size = 0;
  MeasuredText& operator+=(char) {
    ++size;
    return *this;
  }
  MeasuredText& operator+=(std::string_view text) {
    size += text.size();
    return *this;
  }
  void append(std::string_view text, std::size_t pos, std::size_t count) {
    size += std::min(count, text.size() - pos);
  }
};

// Appends `utf8` as printable() gives it, escaped straight into the line (a std::string or a
// MeasuredText), never through a copy of its own.
template <class Line>
void append_printable(Line& line, std::string_view utf8) {
  for (std::size_t i = 0; i < utf8.size();) {
    const char c = utf8[i];
    const auto byte = static_cast<unsigned char>(c);
    const std::size_t length = byte < 0x80 ? 1 : utf8_sequence_length(utf8, i);
    // C1 controls (U+0080 to U+009F) steer some terminals as ESC does.
    const bool c1 = length == 2 && byte == 0xC2 && static_cast<unsigned char>(utf8[i + 1]) < 0xA0;
    if (c == '\r') {
      line += "\\r";
    } else if (c == '\n') {
      line += "\\n";
    } else if (c == '\t') {
      line += "\\t";
    } else if (byte < 0x20 || byte == 0x7F || length == 0) {
      // A byte that begins no UTF-8 character (a GBK path, say) is named, so the line
      // stays UTF-8.
      line += "\\x";
      line += kHex[byte >> 4];
      line += kHex[byte & 0xF];
    } else if (c1) {
      const auto next = static_cast<unsigned char>(utf8[i + 1]);
      line += "\\u00";
      line += kHex[next >> 4];
      line += kHex[next & 0xF];
    } else {
      line.append(utf8, i, length);
    }
    i += length == 0 ? 1 : length;
  }
}

// Appends `text` as json_quoted() gives it, as append_printable does.
template <class Line>
void append_json_quoted(Line& quoted, std::string_view text) {
  // JSON text is UTF-8: a byte that begins no character stands as U+FFFD.
  std::string repaired;
  if (!is_valid_utf8(text)) {
    repaired = valid_utf8(text);
    text = repaired;
  }
  quoted += '"';
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        quoted += "\\\"";
        break;
      case '\\':
        quoted += "\\\\";
        break;
      case '\n':
        quoted += "\\n";
        break;
      case '\r':
        quoted += "\\r";
        break;
      case '\t':
        quoted += "\\t";
        break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          quoted += "\\u00";
          quoted += kHex[byte >> 4];
          quoted += kHex[byte & 0xF];
        } else {
          quoted += c;
        }
    }
  }
  quoted += '"';
}

// The text output's line of an event.
template <class Line>
void append_event_text(Line& text, const ShownEvent& e, const EventSender& from) {
  text += "event ";
  append_printable(text, e.number);
  text += " at ";
  append_printable(text, e.clock);
  text += " from ";
  append_printable(text, from.account);
  if (!from.group.empty()) {
    text += " in group ";
    text += from.group;
  }
  text += ": ";
  append_printable(text, e.content);
  text += " -> ";
  if (e.reply.empty()) {
    text += "(no reply)";
  } else {
    append_printable(text, e.reply);
  }
}

// The JSON output's line: the kind, then each field, a number as it is.
template <class Line, class Fields>
void append_json_line(Line& line, std::string_view kind, const Fields& fields) {
  line += "{\"event\":";
  append_json_quoted(line, kind);
  for (const auto& field : fields) {
    line += ',';
    append_json_quoted(line, field.name);
    line += ':';
    if (field.number) {
      line += field.value;
    } else {
      append_json_quoted(line, field.value);
    }
  }
  line += '}';
}

// The line that `append` (called with a MeasuredText, then with a std::string) makes, in a
// room of its size.
template <class Append>
std::string sized_line(const Append& append) {
  MeasuredText measured;
  append(measured);
  std::string line;
  line.reserve(measured.size);
  append(line);
  return line;
}

}  // namespace

std::string printable(const std::string& text) {
  std::string line;
  line.reserve(text.size());
  append_printable(line, text);
  return line;
}

std::string json_quoted(const std::string& text) {
  std::string quoted;
  append_json_quoted(quoted, text);
  return quoted;
}

EventPrinter::EventPrinter(std::FILE* out, bool json) : out_(out), json_(json) {}

void EventPrinter::started(const std::string& version, const std::string& home) {
  emit("start", "tarnwick " + version + " without a window; its files are in " + printable(home),
       {{"version", version}, {"home", home}});
}

void EventPrinter::address_opened(const std::string& address) {
  emit("open", "would open " + printable(address), {{"address", address}});
}

void EventPrinter::status(const std::string& local_text) {
  emit("status", "status: " + printable(local_text), {{"text", local_text}});
}

void EventPrinter::qr_code(const std::string& file, const std::string& content,
                           const std::vector<std::string>& drawing, const std::string& problem) {
  std::string text = "QR code saved to " + printable(file);
  if (!content.empty()) {
    text += "; scan it with the QQ phone app (it holds " + printable(content) + ")";
  } else if (problem.empty()) {
    text += " (no code could be read from the picture)";
  } else {
    text += " (the code could not be read: " + printable(problem) + ")";
  }
  for (const std::string& line : drawing) text += "\n" + line;
  emit("qr", text, {{"file", file}, {"content", content}});
}

void EventPrinter::qr_not_saved(const std::string& reason) {
  emit("qr_not_saved", "the QR code could not be saved: " + printable(reason),
       {{"reason", reason}});
}

void EventPrinter::friends_loaded(int count) {
  emit("friends", "friend list loaded: " + std::to_string(count) + " friends",
       {{"count", std::to_string(count), true}});
}

void EventPrinter::no_rules(const std::string& path) {
  emit("no_rules",
       "no rules: " + printable(path) +
           " does not exist, so no message gets a reply; add rules with 'tarnwick rules add "
           "KEYWORD REPLY', or copy the example rules from " +
           std::string(kExampleRules),
       {{"file", path}, {"examples", std::string(kExampleRules)}});
}

void EventPrinter::event(const ShownEvent& e) {
  const EventSender from = event_sender(e.sender);
  // A message may be megabytes long: only the line of the output in use is made, its texts
  // escaped straight into it.
  if (json_) {
    const bool numbered = all_digits(e.number);
    std::vector<Field> fields{
        {"number", e.number, numbered}, {"time", e.clock}, {"from", from.account}};
    if (!from.group.empty()) fields.push_back({"group_id", from.group, true});
    fields.push_back({"text", e.content});
    fields.push_back({"reply", e.reply});
    emit("message", std::string(), fields);
    return;
  }
  write_line(sized_line([&](auto& line) { append_event_text(line, e, from); }));
}

void EventPrinter::message_box(const std::string& local_text) {
  emit("message_box", "message: " + printable(local_text), {{"text", local_text}});
}

void EventPrinter::login_failed(const std::string& local_reason, int retry_seconds) {
  std::string text = "login failed: " + printable(local_reason);
  std::vector<Field> fields{{"reason", local_reason}};
  const std::string seconds = std::to_string(retry_seconds);
  if (retry_seconds >= 0) {
    text += "; trying again in " + seconds + " s";
    fields.push_back({"retry_in_s", seconds, true});
  }
  emit("login_failed", text, fields);
}

void EventPrinter::stopping(const std::string& signal_name) {
  emit("stop", "stopping on " + signal_name, {{"signal", signal_name}});
}

void EventPrinter::shown_mark() {
  write_line("TARNWICK_SHOWN");
}

void EventPrinter::emit(const std::string& kind, const std::string& text,
                        const std::vector<Field>& fields) {
  if (!json_) {
    write_line(text);
    return;
  }
  write_line(sized_line([&](auto& line) { append_json_line(line, kind, fields); }));
}

void EventPrinter::write_line(const std::string& line) {
  std::lock_guard lock(mutex_);
  std::fwrite(line.data(), 1, line.size(), out_);
  std::fputc('\n', out_);
  std::fflush(out_);
}

}  // namespace tarnwick
