#pragma once
// OneBot v11 messages in their two forms: the string form with CQ codes
// ("[CQ:face,id=178]hi &#91;1&#93;") and the array form of segments
// ([{"type":"text","data":{"text":"hi [1]"}}]). Texts are UTF-8.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::sim {

// Plain text inside a CQ string: & [ ] become &amp; &#91; &#93;.
std::string cq_escape_text(std::string_view text);
// A parameter value of a CQ code: also , becomes &#44;.
std::string cq_escape_param(std::string_view value);
// Undoes either escape (&amp; last, so "&amp;#91;" stays "&#91;").
std::string cq_unescape(std::string_view text);

// A CQ string as an array of segments. Text between codes becomes text segments; a "[CQ:"
// without its closing "]" is text. Parameter values are unescaped and kept as strings.
nlohmann::json cq_parse(std::string_view message);
// Segments as a CQ string: text segments escaped as text, others as [CQ:type,key=value,...].
// nullopt when `segments` is not an array of segment objects.
std::optional<std::string> cq_render(const nlohmann::json& segments);

// The message of a send (a CQ string, a string taken literally when auto_escape is set, an
// array of segments or one segment) as an array of segments; nullopt when it is none of
// these or a segment is malformed (no type, data that is not an object, text that is not a
// string).
std::optional<nlohmann::json> message_segments(const nlohmann::json& message, bool auto_escape);

// What a person would read: the text segments joined, every other segment as "[type]".
std::string segments_plain_text(const nlohmann::json& segments);

}  // namespace tarnwick::sim
