#include "core/protocol_responses.h"

#include <algorithm>
#include <optional>

#include "core/json_text.h"
#include "text/encoding.h"
#include "text/text_between.h"
#include "text/text_search.h"

namespace tarnwick {

namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Decimal digits right behind `pos`, blanks before them skipped; empty when none follow or
// when the number runs on into something that is not a number (12ab).
std::string digits_at(std::string_view text, std::size_t pos) {
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
  std::size_t end = pos;
  while (end < text.size() && is_digit(text[end])) ++end;
  if (end < text.size()) {
    char next = text[end];
    bool ends_number = next == ',' || next == '}' || next == ']' || next == ' ' || next == '\t' ||
                       next == '\r' || next == '\n';
    if (!ends_number) return {};
  }
  return std::string(text.substr(pos, end - pos));
}

}  // namespace

long answer_retcode(std::string_view body) {
  constexpr std::string_view kName = "\"retcode\"";
  for (std::size_t at = body.find(kName); at != std::string_view::npos;
       at = body.find(kName, at + 1)) {
    std::size_t colon = at + kName.size();
    while (colon < body.size() && (body[colon] == ' ' || body[colon] == '\t')) ++colon;
    // The same text as a value ("nick":"retcode") is no member name.
    if (colon >= body.size() || body[colon] != ':') continue;
    std::string digits = digits_at(body, colon + 1);
    if (digits.empty() || digits.size() > 9) return -1;
    return std::stol(digits);
  }
  return -1;
}

namespace {

// Where one JSON object stands in a text: from its "{" to just behind its "}".
struct ObjectRange {
  std::size_t begin;
  std::size_t end;
};

// Deeper than any answer of the service nests; an object below this depth is not told
// apart, so a hostile answer of nothing but "{" costs no memory per byte.
constexpr std::size_t kMaxObjectDepth = 64;

// Reads a JSON text's braces outside its strings, one token at a time.
struct BraceWalker {
  bool in_string = false;

  // Reads the byte at `i` (with the one behind a backslash inside a string) and moves `i`
  // behind it: +1 for an opening brace, -1 for a closing one, 0 for anything else.
  int step(std::string_view text, std::size_t& i) {
    char c = text[i++];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
      return 0;
    }
    if (c == '"') in_string = true;
    return c == '{' ? 1 : c == '}' ? -1 : 0;
  }
};

// The objects of a JSON text open at a place; the places asked about only move forward, so
// the text is walked once (and once more inside each object asked about). An object left
// open runs to the end of the text; a stray "}" is ignored.
class ObjectCursor {
 public:
  explicit ObjectCursor(std::string_view text) : text_(text) {}

  // The innermost object around `pos`; nothing outside every object or below the depth
  // told apart.
  std::optional<ObjectRange> innermost_at(std::size_t pos) {
    while (next_ < pos && next_ < text_.size()) {
      std::size_t at = next_;
      int brace = walker_.step(text_, next_);
      if (brace > 0) {
        if (depth_ < kMaxObjectDepth) begins_.push_back(at);
        ++depth_;
      } else if (brace < 0 && depth_ > 0) {
        if (depth_ <= begins_.size()) begins_.pop_back();
        --depth_;
      }
    }
    if (depth_ == 0 || depth_ > begins_.size()) return std::nullopt;
    return ObjectRange{begins_.back(), end_of_innermost()};
  }
  // Where the object around the innermost one of the last innermost_at begins; nothing when
  // there is none or it is not told apart.
  std::optional<std::size_t> outer_begin() const {
    if (depth_ < 2 || depth_ > begins_.size()) return std::nullopt;
    return begins_[begins_.size() - 2];
  }

 private:
  // Just behind the "}" that closes the innermost open object, or the text's end.
  std::size_t end_of_innermost() const {
    BraceWalker walker = walker_;
    std::size_t depth = 0;
    for (std::size_t i = next_; i < text_.size();) {
      int brace = walker.step(text_, i);
      if (brace > 0) {
        ++depth;
      } else if (brace < 0) {
        if (depth == 0) return i;
        --depth;
      }
    }
    return text_.size();
  }

  std::string_view text_;
  BraceWalker walker_;
  std::size_t next_ = 0;  // the first byte not walked yet
  std::size_t depth_ = 0;
  std::vector<std::size_t> begins_;  // of the open objects told apart, outermost first
};

// Where a marker occurs in a text, each place found once however often it is asked about.
class MarkerIndex {
 public:
  MarkerIndex(std::string_view text, std::string_view marker) : size_(marker.size()) {
    for (std::size_t at = text.find(marker); at != std::string_view::npos;
         at = text.find(marker, at + 1)) {
      places_.push_back(at);
    }
  }

  // The first occurrence that lies wholly in [from, to), or npos.
  std::size_t first_in(std::size_t from, std::size_t to) const {
    auto it = std::lower_bound(places_.begin(), places_.end(), from);
    return it != places_.end() && *it + size_ <= to ? *it : std::string_view::npos;
  }

 private:
  std::size_t size_;
  std::vector<std::size_t> places_;
};

// Whether the poll item around a message's value object, the members before the value
// read from `item_begin`, is a friend's message: its "poll_type" is "message" or it names
// none. (The service writes the kind before the value; inside a string the marker's quotes
// would be escaped, so a text cannot pass for it.)
bool friend_message_item(std::string_view body, std::optional<std::size_t> item_begin,
                         std::size_t value_begin) {
  constexpr std::string_view kKindMarker = "\"poll_type\":";
  if (!item_begin) return true;
  const std::string_view before = body.substr(*item_begin, value_begin - *item_begin);
  const std::size_t at = before.rfind(kKindMarker);
  if (at == std::string_view::npos) return true;
  std::size_t quote = at + kKindMarker.size();
  while (quote < before.size() && (before[quote] == ' ' || before[quote] == '\t')) ++quote;
  if (quote >= before.size() || before[quote] != '"') return false;
  auto kind = read_json_string(before, quote + 1);
  return kind && kind->utf8 == "message";
}

}  // namespace

std::string cut_poll_code(std::string_view response) {
  return text_between(response, "ptuiCB('", "'");
}

std::string cut_check_sig_link(std::string_view response) {
  return text_between(response, "ptuiCB('0','0','", "'");
}

std::string cut_vfwebqq(std::string_view response) {
  return text_between(response, "vfwebqq\":\"", "\"");
}

std::string cut_psessionid(std::string_view response) {
  return text_between(response, "psessionid\":\"", "\"");
}

std::string cut_uin(std::string_view response) {
  constexpr std::string_view kMarker = "uin\":";
  // Character-wise, as every cut from text: never inside a character.
  int at = text_find(response, kMarker);
  if (at == 0) return {};
  return digits_at(response, static_cast<std::size_t>(at - 1) + kMarker.size());
}

PollAnswer read_poll_answer(std::string_view utf8_body) {
  // The markers are ASCII and UTF-8 never has an ASCII byte inside a multi-byte character,
  // so a plain byte search is exact here.
  constexpr std::string_view kContentMarker = "]}],\"";
  constexpr std::string_view kSenderMarker = "from_uin\":";

  PollAnswer answer;
  if (utf8_body.empty()) return answer;
  // Every search below moves forward or is answered from an index, so a hostile answer
  // within the engine's size bound costs time in proportion to its length.
  ObjectCursor objects(utf8_body);
  const MarkerIndex senders(utf8_body, kSenderMarker);

  std::size_t pos = 0;
  while (true) {
    std::size_t content_at = utf8_body.find(kContentMarker, pos);
    if (content_at == std::string_view::npos) break;
    std::size_t text_start = content_at + kContentMarker.size();
    auto content = read_json_string(utf8_body, text_start);
    if (!content) break;
    // The sender is a member of the same message object, before or behind its content.
    // Without an enclosing object (a broken answer) it is the next one behind the content.
    const std::optional<ObjectRange> message = objects.innermost_at(text_start);
    std::size_t from = message ? message->begin : content->end;
    std::size_t to = message ? message->end : utf8_body.size();
    pos = message ? std::max(message->end, content->end) : content->end;
    // The kind of the poll item the message is the value of: only a friend's message is
    // answered; one of a group, a discussion or a stranger's session would be answered to
    // the group's code as if it were a friend.
    if (message && !friend_message_item(utf8_body, objects.outer_begin(), message->begin)) {
      continue;
    }
    std::size_t sender_at = senders.first_in(from, to);
    if (sender_at == std::string_view::npos) continue;
    std::size_t sender_start = sender_at + kSenderMarker.size();
    std::string sender = digits_at(utf8_body, sender_start);
    if (!message) pos = std::max(pos, sender_start + sender.size());
    if (sender.empty()) continue;
    answer.messages.push_back({std::move(content->utf8), std::move(sender)});
  }

  if (!answer.messages.empty()) {
    answer.outcome = PollOutcome::kMessages;
  } else {
    long retcode = answer_retcode(utf8_body);
    if (retcode == 0 || retcode == 102) {
      answer.outcome = PollOutcome::kQuiet;
    } else if (retcode == 103 || retcode == 121) {
      answer.outcome = PollOutcome::kSessionLost;
    } else {
      answer.outcome = PollOutcome::kFailed;
    }
  }
  return answer;
}

bool send_succeeded(std::string_view response) {
  return response.find("100100") != std::string_view::npos;
}

}  // namespace tarnwick
