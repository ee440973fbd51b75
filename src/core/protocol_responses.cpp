#include "core/protocol_responses.h"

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

  std::size_t pos = 0;
  while (true) {
    std::size_t content_at = utf8_body.find(kContentMarker, pos);
    if (content_at == std::string_view::npos) break;
    auto content = read_json_string(utf8_body, content_at + kContentMarker.size());
    if (!content) break;
    std::size_t sender_at = utf8_body.find(kSenderMarker, content->end);
    if (sender_at == std::string_view::npos) break;
    std::size_t sender_start = sender_at + kSenderMarker.size();
    std::string sender = digits_at(utf8_body, sender_start);
    pos = sender_start + sender.size();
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
