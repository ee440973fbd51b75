#include "http/header_block.h"

#include <algorithm>

#include "text/text_between.h"
#include "text/text_blanks.h"
#include "text/text_search.h"

namespace tarnwick {
namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kSetCookie = "Set-Cookie:";

bool contains(std::string_view text, std::string_view sought) {
  return text_find(text, sought) != 0;
}

// The header name of a line (before its first ":"), trimmed and lowered; empty for a line
// without a colon.
std::string line_name(std::string_view line) {
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return {};
  return ascii_lower(trim_blanks(line.substr(0, colon)));
}

bool has_control_byte(std::string_view text) {
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) return true;
  }
  return false;
}

}  // namespace

std::string build_header_block(std::string_view caller_lines, std::string_view url,
                               std::string_view jar_text) {
  std::string block(caller_lines);
  if (!contains(block, "Referer:")) {
    if (!block.empty()) block.append(kCrLf);
    block.append("Referer: ").append(url);
  }
  if (!contains(block, "Accept:")) block.append(kCrLf).append("Accept: */*");
  if (!contains(block, "Accept-Language:")) block.append(kCrLf).append("Accept-Language: zh-cn");
  if (!contains(block, "Content-Type:")) {
    block.append(kCrLf).append("Content-Type: application/x-www-form-urlencoded");
  }
  if (!jar_text.empty()) block.append(kCrLf).append("Cookie: ").append(jar_text);
  return block;
}

std::string request_agent(std::string_view caller_lines) {
  if (!contains(ascii_lower(caller_lines), "user-agent:")) return std::string(kDefaultAgent);
  std::string agent(trim_blanks(text_between(caller_lines, "User-Agent:", "\r\n")));
  if (agent.empty()) {
    // The line may be the last one (no CR LF behind it) or spell the name in another
    // letter case: take its value to the end of the line.
    for (std::string_view line : split_text(caller_lines, kCrLf)) {
      if (line_name(line) == "user-agent") {
        agent = trim_blanks(line.substr(line.find(':') + 1));
        break;
      }
    }
  }
  return agent.empty() ? std::string(kDefaultAgent) : agent;
}

std::string capture_cookies(std::string_view raw_headers) {
  // The block is the server's bytes, cut byte by byte at ASCII separators, which no
  // character's bytes hold.
  std::string cookies;
  size_t from = 0;
  while (from < raw_headers.size()) {
    const size_t end = std::min(raw_headers.find(kCrLf, from), raw_headers.size());
    const std::string_view line = raw_headers.substr(from, end - from);
    from = end + kCrLf.size();
    const size_t marker = line.find(kSetCookie);
    if (marker == std::string_view::npos) continue;
    std::string_view value = line.substr(marker + kSetCookie.size());
    // A cookie without attributes has no ";": its whole value is the cookie.
    value = trim_blanks(value.substr(0, value.find(';')));
    // An empty entry would stay in the jar for good, and a control byte would travel on in
    // the Cookie line of later requests: neither is a cookie.
    if (value.empty() || has_control_byte(value)) continue;
    if (!cookies.empty()) cookies.append("; ");
    cookies.append(value);
  }
  return cookies;
}

std::optional<std::vector<std::string>> curl_header_lines(std::string_view block) {
  std::vector<std::string> lines;
  for (std::string_view line : split_text(block, kCrLf)) {
    if (line.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
      return std::nullopt;
    }
    if (line.empty()) continue;
    const std::string name = line_name(line);
    if (name == "user-agent") continue;
    const size_t colon = line.find(':');
    if (colon != std::string_view::npos && trim_blanks(line.substr(colon + 1)).empty()) {
      // libcurl reads "Name:" as "do not send Name"; "Name;" sends it with no value.
      lines.push_back(std::string(line.substr(0, colon)) + ";");
      continue;
    }
    lines.emplace_back(line);
  }
  // libcurl adds these on its own unless the list names them; an entry without a value
  // removes them and sends nothing itself.
  for (const char* removal : {"Accept:", "Content-Type:", "Expect:"}) lines.emplace_back(removal);
  return lines;
}

}  // namespace tarnwick
