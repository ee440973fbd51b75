/*
 * Turns a OneBot message value into Segments, then into the two texts a MessageText holds. A
 * string is split by read_cq_string into text runs and CQ codes, both unescaped by one shared
 * pass. Array and object forms go through read_segment_object, which turns each data value into a
 * string. message_text joins the text segments into the keyword and, only when other segments
 * exist, builds the shown text with one placeholder per non-text segment. Strings are moved out of
 * the JSON and out of the segments where possible, so the inputs are left emptied.
 */
#include "onebot/message_text.h"

#include <algorithm>

namespace tarnwick::onebot {

namespace {

std::string from_u8(std::u8string_view text) {
  // The char8_t bytes are reinterpreted as char, so the UTF-8 content is unchanged.
  return {reinterpret_cast<const char*>(text.data()), text.size()};
}

// Undoes the string form's escapes in one left-to-right pass, so an escaped "&amp;#91;"
// comes back as "&#91;" and is not unescaped twice.
std::string unescape(std::string_view text, bool in_value) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '&') {
      std::string_view rest = text.substr(i);
      // Each entity is five units long, hence the step of five; an '&' that starts no known entity
      // is copied as it is.
      if (rest.starts_with("&amp;")) {
        out += '&';
        i += 5;
        continue;
      }
      if (rest.starts_with("&#91;")) {
        out += '[';
        i += 5;
        continue;
      }
      if (rest.starts_with("&#93;")) {
        out += ']';
        i += 5;
        continue;
      }
      // "&#44;" is an escape only inside CQ code values, where a raw comma would end the value.
      if (in_value && rest.starts_with("&#44;")) {
        out += ',';
        i += 5;
        continue;
      }
    }
    out += text[i++];
  }
  return out;
}

// A text segment holding `text`, moved in: a braced list of data members would copy it.
void add_text_segment(std::vector<Segment>& segments, std::string text) {
  Segment& segment = segments.emplace_back();
  segment.type = "text";
  segment.data.emplace_back("text", std::move(text));
}

void add_text(std::vector<Segment>& segments, std::string_view raw) {
  // Empty runs, such as the gap between two adjacent codes, add no segment.
  if (raw.empty()) return;
  add_text_segment(segments, unescape(raw, false));
}

// "kind,key=value,..." (the inside of "[CQ:...]").
Segment read_cq_code(std::string_view inside) {
  Segment segment;
  // Example: "image,file=a.png,url=x&#44;y" gives type "image" with file "a.png" and url "x,y". A
  // parameter without '=' becomes a key with an empty value, and keys are never unescaped.
  std::size_t comma = inside.find(',');
  segment.type = std::string(inside.substr(0, comma));
  while (comma != std::string_view::npos) {
    inside.remove_prefix(comma + 1);
    comma = inside.find(',');
    std::string_view param = inside.substr(0, comma);
    std::size_t eq = param.find('=');
    if (eq == std::string_view::npos) {
      segment.data.emplace_back(std::string(param), std::string());
    } else {
      segment.data.emplace_back(std::string(param.substr(0, eq)),
                                unescape(param.substr(eq + 1), true));
    }
  }
  return segment;
}

std::string data_value_text(nlohmann::json& value) {
  if (value.is_string()) return std::move(value.get_ref<std::string&>());
  if (value.is_null()) return {};
  // Numbers, booleans, arrays and objects are dumped as compact JSON, and invalid UTF-8 inside
  // them is replaced rather than thrown on.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool read_segment_object(nlohmann::json& item, Segment& segment) {
  if (!item.is_object()) return false;
  auto type = item.find("type");
  // A missing or non-string type rejects the element; a missing or non-object data only leaves the
  // segment without members.
  if (type == item.end() || !type->is_string()) return false;
  segment.type = type->get_ref<const std::string&>();
  auto data = item.find("data");
  if (data != item.end() && data->is_object()) {
    for (auto it = data->begin(); it != data->end(); ++it) {
      segment.data.emplace_back(it.key(), data_value_text(it.value()));
    }
  }
  return true;
}

// The value of data member `key`, moved out of the segment; empty when missing.
std::string take_value(Segment& segment, std::string_view key) {
  for (auto& [k, v] : segment.data) {
    // Only the first member with this key is taken.
    if (k == key) return std::move(v);
  }
  return {};
}

// The placeholder an event row shows for a segment that is not text.
std::string placeholder(const Segment& segment) {
  const std::string& t = segment.type;
  if (t == "at") {
    std::string qq = segment.value("qq");
    if (qq == "all") return from_u8(u8"[@全体成员]");
    // Example: qq "12345" shows as "[@12345]"; an empty value, one with a non-digit or one longer
    // than 20 characters gets the bare at placeholder.
    bool digits =
        !qq.empty() && qq.size() <= 20 && qq.find_first_not_of("0123456789") == std::string::npos;
    return digits ? "[@" + qq + "]" : from_u8(u8"[@]");
  }
  static const std::pair<const char*, const char8_t*> kNames[] = {
      {"image", u8"[图片]"},     {"face", u8"[表情]"},        {"mface", u8"[表情]"},
      {"record", u8"[语音]"},    {"video", u8"[视频]"},       {"file", u8"[文件]"},
      {"reply", u8"[回复]"},     {"forward", u8"[合并转发]"}, {"node", u8"[合并转发]"},
      {"json", u8"[卡片]"},      {"xml", u8"[卡片]"},         {"share", u8"[分享]"},
      {"poke", u8"[戳一戳]"},    {"location", u8"[位置]"},    {"music", u8"[音乐]"},
      {"contact", u8"[名片]"},   {"dice", u8"[骰子]"},        {"rps", u8"[猜拳]"},
      {"shake", u8"[窗口抖动]"}, {"anonymous", u8"[匿名]"},
  };
  for (const auto& [type, name] : kNames) {
    if (t == type) return from_u8(name);
  }
  // Any type not in the table gets this generic placeholder.
  return from_u8(u8"[消息]");
}

}  // namespace

std::string Segment::value(std::string_view key) const {
  for (const auto& [k, v] : data) {
    if (k == key) return v;
  }
  return {};
}

std::vector<Segment> read_cq_string(std::string_view message) {
  std::vector<Segment> segments;
  std::size_t text_start = 0;
  std::size_t pos = 0;
  while ((pos = message.find("[CQ:", pos)) != std::string_view::npos) {
    // The first ']' after "[CQ:" ends the code, as a ']' inside a value is written escaped.
    // Example: "hi[CQ:face,id=1]!" gives text "hi", a face with id "1", then text "!".
    std::size_t close = message.find(']', pos);
    if (close == std::string_view::npos) break;
    add_text(segments, message.substr(text_start, pos - text_start));
    segments.push_back(read_cq_code(message.substr(pos + 4, close - pos - 4)));
    pos = text_start = close + 1;
  }
  add_text(segments, message.substr(text_start));
  return segments;
}

std::vector<Segment> read_message_segments(nlohmann::json& message) {
  std::vector<Segment> segments;
  if (message.is_string()) {
    std::string& text = message.get_ref<std::string&>();
    // Without codes and escapes the string is one text segment as it is: taken, not copied.
    if (text.find("[CQ:") != std::string::npos || text.find('&') != std::string::npos) {
      return read_cq_string(text);
    }
    if (!text.empty()) add_text_segment(segments, std::move(text));
    return segments;
  }
  Segment segment;
  if (message.is_object()) {
    if (read_segment_object(message, segment)) segments.push_back(std::move(segment));
  } else if (message.is_array()) {
    for (nlohmann::json& item : message) {
      // The segment is reset before each element, because the previous one was moved from and a
      // rejected element may have left its type set.
      segment = {};
      if (read_segment_object(item, segment)) segments.push_back(std::move(segment));
    }
  }
  return segments;
}

MessageText message_text(std::vector<Segment> segments) {
  MessageText text;
  // For a text-only message shown stays empty and shown_text() returns the keyword, so the text is
  // held once.
  const bool text_only = std::all_of(segments.begin(), segments.end(),
                                     [](const Segment& segment) { return segment.type == "text"; });
  for (Segment& segment : segments) {
    if (segment.type != "text") {
      text.shown += placeholder(segment);
      continue;
    }
    std::string part = take_value(segment, "text");
    // part is appended to shown before it is moved into keyword; swapping the two would append an
    // emptied string. Example: "hi" then an image gives keyword "hi" and shown "hi" plus the image
    // placeholder.
    if (!text_only) text.shown += part;
    if (text.keyword.empty()) {
      // The first part is moved rather than appended, which saves a copy for the usual single-text
      // message.
      text.keyword = std::move(part);
    } else {
      text.keyword += part;
    }
  }
  return text;
}

}  // namespace tarnwick::onebot
