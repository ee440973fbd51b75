/*
 * Converts OneBot messages between the CQ string form and the array of segment objects. cq_parse
 * scans for "[CQ:" … "]" pairs, turning the text between them into unescaped text segments and
 * each code into a segment with a type and string parameters. cq_render goes the other way: it
 * checks every segment with segment_ok and escapes text and parameters. message_segments turns any
 * accepted send form into a checked segment array, and segments_plain_text flattens one for
 * display. Escaping and unescaping both rely on replace_all.
 */
#include "sim/cq_code.h"

namespace tarnwick::sim {
namespace {

using nlohmann::json;

constexpr std::string_view kCqOpen = "[CQ:";

// The next search starts after the inserted text, so a replacement is never scanned again. For
// example, "&amp;amp;" with "&amp;" → "&" becomes "&amp;" in one pass, not "&".
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

void push_text(json& segments, std::string_view escaped) {
  // Empty runs, such as those between two adjacent codes or at either end, add no segment.
  if (escaped.empty()) return;
  segments.push_back({{"type", "text"}, {"data", {{"text", cq_unescape(escaped)}}}});
}

// One code's inside ("face,id=178"), as a segment.
json code_segment(std::string_view inside) {
  // Example: "face,id=178" gives type "face" and data {"id":"178"}. With no comma, the whole
  // inside is the type and data stays empty.
  std::size_t comma = inside.find(',');
  json data = json::object();
  std::string_view params = comma == std::string_view::npos ? "" : inside.substr(comma + 1);
  while (!params.empty()) {
    std::size_t end = params.find(',');
    std::string_view param = params.substr(0, end);
    std::size_t eq = param.find('=');
    // A parameter without '=' maps to "". A repeated key keeps the last value. Keys and values are
    // unescaped, but the type is not.
    if (eq == std::string_view::npos)
      data[cq_unescape(param)] = "";
    else
      data[cq_unescape(param.substr(0, eq))] = cq_unescape(param.substr(eq + 1));
    if (end == std::string_view::npos) break;
    params.remove_prefix(end + 1);
  }
  return {{"type", std::string(inside.substr(0, comma))}, {"data", data}};
}

bool segment_ok(const json& s) {
  if (!s.is_object() || !s.contains("type") || !s["type"].is_string()) return false;
  // Non-text segments may have no data or null data. A text segment must always carry data with a
  // string "text". Values inside a non-text segment's data are not checked.
  if (!s.contains("data") || s["data"].is_null()) return s["type"] != "text";
  if (!s["data"].is_object()) return false;
  if (s["type"] == "text") return s["data"].contains("text") && s["data"]["text"].is_string();
  return true;
}

}  // namespace

std::string cq_escape_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Each character is handled once, so the "&" written by an escape is never escaped again.
    if (c == '&')
      out += "&amp;";
    else if (c == '[')
      out += "&#91;";
    else if (c == ']')
      out += "&#93;";
    else
      out += c;
  }
  return out;
}

std::string cq_escape_param(std::string_view value) {
  std::string out = cq_escape_text(value);
  // This runs after the text escape, so the '&' in "&#44;" stays as it is.
  replace_all(out, ",", "&#44;");
  return out;
}

std::string cq_unescape(std::string_view text) {
  std::string out(text);
  replace_all(out, "&#44;", ",");
  replace_all(out, "&#91;", "[");
  replace_all(out, "&#93;", "]");
  replace_all(out, "&amp;", "&");
  return out;
}

json cq_parse(std::string_view message) {
  json segments = json::array();
  std::size_t text_from = 0;
  std::size_t at = message.find(kCqOpen);
  while (at != std::string_view::npos) {
    std::size_t close = message.find(']', at);
    if (close == std::string_view::npos) break;
    std::string_view inside = message.substr(at + kCqOpen.size(), close - at - kCqOpen.size());
    // "[CQ:]" and "[CQ:,…]" are not codes. The search moves one character on and leaves text_from
    // where it was, so they end up inside the next text run.
    if (inside.empty() || inside.front() == ',') {
      at = message.find(kCqOpen, at + 1);
      continue;
    }
    push_text(segments, message.substr(text_from, at - text_from));
    segments.push_back(code_segment(inside));
    // Example: "hi[CQ:face,id=178]yo" gives text "hi", then face, then text "yo".
    text_from = close + 1;
    at = message.find(kCqOpen, text_from);
  }
  push_text(segments, message.substr(text_from));
  return segments;
}

std::optional<std::string> cq_render(const json& segments) {
  if (!segments.is_array()) return std::nullopt;
  std::string out;
  for (const json& s : segments) {
    // Rendering stops at the first bad segment, so no partial string is returned.
    if (!segment_ok(s)) return std::nullopt;
    const std::string type = s["type"].get<std::string>();
    if (type == "text") {
      out += cq_escape_text(s["data"]["text"].get<std::string>());
      continue;
    }
    out += "[CQ:" + type;
    // Keys come out in the json object's sorted order. A segment with no data renders as
    // "[CQ:type]".
    if (s.contains("data") && s["data"].is_object()) {
      for (auto it = s["data"].begin(); it != s["data"].end(); ++it) {
        // Non-string values are written as JSON, so 178 becomes "178" and true becomes "true".
        std::string value =
            it.value().is_string() ? it.value().get<std::string>() : it.value().dump();
        // Appended piece by piece: GCC 12 takes "," + a temporary for an overlapping copy
        // (-Wrestrict).
        out += ',';
        out += cq_escape_param(it.key());
        out += '=';
        out += cq_escape_param(value);
      }
    }
    out += "]";
  }
  return out;
}

std::optional<json> message_segments(const json& message, bool auto_escape) {
  // With auto_escape set, the text is taken literally as a single segment; an empty string gives
  // an empty array.
  if (message.is_string()) {
    const std::string text = message.get<std::string>();
    if (auto_escape) {
      json one = json::array();
      if (!text.empty()) one.push_back({{"type", "text"}, {"data", {{"text", text}}}});
      return one;
    }
    return cq_parse(text);
  }
  if (message.is_object()) {
    if (!segment_ok(message)) return std::nullopt;
    return json::array({message});
  }
  // Numbers, booleans and null are rejected. A valid array is returned unchanged.
  if (!message.is_array()) return std::nullopt;
  for (const json& s : message)
    if (!segment_ok(s)) return std::nullopt;
  return message;
}

std::string segments_plain_text(const json& segments) {
  std::string out;
  for (const json& s : segments) {
    // Text segments are assumed to hold a string "text", as segment_ok requires. A segment with no
    // type shows as "[]".
    if (s.value("type", std::string()) == "text")
      out += s["data"]["text"].get<std::string>();
    else {
      out += '[';
      out += s.value("type", std::string());
      out += ']';
    }
  }
  return out;
}

}  // namespace tarnwick::sim
