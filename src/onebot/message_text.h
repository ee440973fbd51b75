#pragma once
// A OneBot message, in either of its two forms, as the bot uses it: the plain text that is
// matched against the keywords, and the text an event row shows. All texts are UTF-8.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnwick::onebot {

// One segment: its kind and its data members (values as texts, unescaped).
struct Segment {
  std::string type;
  std::vector<std::pair<std::string, std::string>> data;

  // The value of data member `key`; empty when missing.
  std::string value(std::string_view key) const;
};

struct MessageText {
  // The text segments joined: what a keyword is matched against. Empty when the message
  // holds no text.
  std::string keyword;
  // The text with a short placeholder such as "[图片]" for every other segment; empty when
  // there is no other segment, as the message then shows as its keyword (a message may be
  // megabytes long, and is held once).
  std::string shown;

  // What an event row shows.
  const std::string& shown_text() const { return shown.empty() ? keyword : shown; }
};

// The segments of a message in the string form: text between CQ codes becomes text
// segments; "&#91;", "&#93;" and "&amp;" are unescaped in text, and also "&#44;" in CQ code
// values. A "[CQ:" without its closing "]" is text.
std::vector<Segment> read_cq_string(std::string_view message);

// The segments of a message value: a string (CQ codes), an array of segments, or one
// segment object. Elements that are no segment object are skipped; non-string data values
// are written as JSON text. Texts are moved out of `message`, not copied.
std::vector<Segment> read_message_segments(nlohmann::json& message);

// The texts are moved out of the segments.
MessageText message_text(std::vector<Segment> segments);

}  // namespace tarnwick::onebot
