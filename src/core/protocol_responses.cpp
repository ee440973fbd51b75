#include "core/protocol_responses.h"

#include <algorithm>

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

// The retcode member's number, or -1 when the answer has none.
long retcode_of(std::string_view body) {
  constexpr std::string_view kMarker = "\"retcode\":";
  std::size_t at = body.find(kMarker);
  if (at == std::string_view::npos) return -1;
  std::string digits = digits_at(body, at + kMarker.size());
  if (digits.empty() || digits.size() > 9) return -1;
  return std::stol(digits);
}

// Where one JSON object stands in a text: from its "{" to just behind its "}".
struct ObjectRange {
  std::size_t begin;
  std::size_t end;
};

// Every object of a JSON text, found by its braces outside strings, in the order of their
// "{". An object left open runs to the end of the text; a stray "}" is ignored.
std::vector<ObjectRange> object_ranges(std::string_view text) {
  std::vector<ObjectRange> objects;
  std::vector<std::size_t> open;  // indexes into objects
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{') {
      open.push_back(objects.size());
      objects.push_back({i, text.size()});
    } else if (c == '}' && !open.empty()) {
      objects[open.back()].end = i + 1;
      open.pop_back();
    }
  }
  return objects;
}

// The innermost object around `pos`, or nullptr.
const ObjectRange* innermost_object(const std::vector<ObjectRange>& objects, std::size_t pos) {
  const ObjectRange* best = nullptr;
  for (const ObjectRange& object : objects) {
    if (object.begin >= pos) break;
    if (pos < object.end) best = &object;
  }
  return best;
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
  // Character-wise, as every cut from local text: never on a two-byte character's tail.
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
  const std::vector<ObjectRange> objects = object_ranges(utf8_body);

  std::size_t pos = 0;
  while (true) {
    std::size_t content_at = utf8_body.find(kContentMarker, pos);
    if (content_at == std::string_view::npos) break;
    std::size_t text_start = content_at + kContentMarker.size();
    auto content = read_json_string(utf8_body, text_start);
    if (!content) break;
    // The sender is a member of the same message object, before or behind its content.
    // Without an enclosing object (a broken answer) it is the next one behind the content.
    const ObjectRange* message = innermost_object(objects, text_start);
    std::size_t from = message ? message->begin : content->end;
    std::size_t to = message ? message->end : utf8_body.size();
    pos = message ? std::max(message->end, content->end) : content->end;
    std::size_t sender_at = utf8_body.substr(0, to).find(kSenderMarker, from);
    if (sender_at == std::string_view::npos) continue;
    std::size_t sender_start = sender_at + kSenderMarker.size();
    std::string sender = digits_at(utf8_body, sender_start);
    if (!message) pos = std::max(pos, sender_start + sender.size());
    if (sender.empty()) continue;
    answer.messages.push_back({utf8_to_local(content->utf8), std::move(sender)});
  }

  if (!answer.messages.empty()) {
    answer.outcome = PollOutcome::kMessages;
  } else {
    long retcode = retcode_of(utf8_body);
    answer.outcome = (retcode == 0 || retcode == 102) ? PollOutcome::kQuiet : PollOutcome::kFailed;
  }
  return answer;
}

bool send_succeeded(std::string_view response) {
  return response.find("100100") != std::string_view::npos;
}

}  // namespace tarnwick
