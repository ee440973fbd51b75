/*
 * Builds group message events on request and answers the group calls get_group_list and
 * send_group_msg against the GroupBook in OneBotState. group_message_event places an optional
 * mention in both the segment array and the CQ-code string, so raw_message always matches the
 * string form. send_group_msg_answer validates its parameters the same way the private send does.
 * It then records the accepted message, its joined text and its first readable mention in the
 * group book, drawing a message id only on success.
 */
#include "sim/onebot_group_calls.h"

#include <charconv>

#include "sim/cq_code.h"
#include "sim/wire_text.h"

namespace tarnwick::sim {

namespace {

using nlohmann::json;

// Reads an account number from a JSON value that is an unsigned number, a signed number or a digit
// string. Any other type, a value of zero or below, or text holding anything but digits gives 0,
// which callers treat as no account. For example, "42" and 42 both give 42, while "-5", "4x" and
// "" give 0.
std::uint64_t account_of(const json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer()) {
    return value.get<std::int64_t>() > 0 ? static_cast<std::uint64_t>(value.get<std::int64_t>())
                                         : 0;
  }
  if (!value.is_string()) return 0;
  const std::string& text = value.get_ref<const std::string&>();
  std::uint64_t number = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
  return ec == std::errc() && end == text.data() + text.size() ? number : 0;
}

}  // namespace

std::optional<MentionPlace> mention_place_from_name(const std::string& name) {
  if (name == "none") return MentionPlace::none;
  if (name == "first") return MentionPlace::first;
  if (name == "middle") return MentionPlace::middle;
  if (name == "last") return MentionPlace::last;
  return std::nullopt;
}

json group_message_event(const GroupEventSpec& spec, std::int32_t message_id, std::uint64_t self_id,
                         MessageFormat format) {
  // With no mention_qq, the mention names the bot account itself, written as text.
  const std::string qq = spec.mention_qq.empty() ? std::to_string(self_id) : spec.mention_qq;
  const json at = {{"type", "at"}, {"data", {{"qq", qq}}}};
  const std::string at_code = "[CQ:at,qq=" + cq_escape_text(qq) + "]";
  auto text_segment = [](const std::string& text) {
    return json{{"type", "text"}, {"data", {{"text", text}}}};
  };
  json segments = json::array();
  std::string raw;
  // An empty text adds neither a segment nor raw text, so the segment list never holds an empty
  // text segment.
  auto add_text = [&](const std::string& text) {
    if (text.empty()) return;
    segments.push_back(text_segment(text));
    raw += cq_escape_text(text);
  };
  auto add_at = [&] {
    segments.push_back(at);
    raw += at_code;
  };
  switch (spec.mention) {
    case MentionPlace::none:
      add_text(spec.text);
      break;
    case MentionPlace::first:
      add_at();
      // The space is added even when the text is empty, so a first-place mention with no text
      // still ends with the text segment " ".
      add_text(" " + spec.text);
      break;
    case MentionPlace::last:
      add_text(spec.text + " ");
      add_at();
      break;
    case MentionPlace::middle: {
      // Split after the first character (whole UTF-8 sequences only).
      std::size_t cut = spec.text.empty() ? 0 : 1;
      // Steps past UTF-8 continuation bytes (10xxxxxx) so the cut lands on a character boundary.
      // For "你好" the cut moves from 1 to 3, giving "你", the mention, then "好". For an empty text
      // both halves are empty and only the mention remains.
      while (cut < spec.text.size() && (static_cast<unsigned char>(spec.text[cut]) & 0xC0) == 0x80)
        ++cut;
      add_text(spec.text.substr(0, cut));
      add_at();
      add_text(spec.text.substr(cut));
      break;
    }
  }
  json event = {{"time", unix_time_ms() / 1000},
                {"self_id", self_id},
                {"post_type", "message"},
                {"message_type", "group"},
                {"sub_type", spec.anonymous ? "anonymous" : "normal"},
                {"message_id", message_id},
                {"group_id", spec.group_id},
                {"user_id", spec.anonymous ? 80000000 : spec.user_id},
                {"anonymous", nullptr},
                {"message", format == MessageFormat::string ? json(raw) : segments},
                {"raw_message", raw},
                {"font", 0},
                {"sender", {{"user_id", spec.user_id}, {"nickname", ""}, {"role", "member"}}}};
  if (spec.anonymous) {
    event["anonymous"] = {{"id", spec.user_id}, {"name", "anonymous"}, {"flag", "f"}};
  }
  return event;
}

json get_group_list_answer(const ApiRequest& r, OneBotState& onebot) {
  json list = json::array();
  for (const SimGroup& g : onebot.groups().groups()) {
    // member_count and max_member_count are fixed values, the same for every group.
    list.push_back({{"group_id", g.group_id},
                    {"group_name", g.name},
                    {"member_count", 10},
                    {"max_member_count", 200}});
  }
  return ok_answer(std::move(list), r.echo);
}

json send_group_msg_answer(const ApiRequest& r, OneBotState& onebot) {
  const json& p = r.params;
  // group_id may arrive as a number or as a digit string; any value account_of reads as 0 fails
  // here, before the message is looked at.
  const std::uint64_t group_id = p.contains("group_id") ? account_of(p["group_id"]) : 0;
  if (group_id == 0) return failed_answer(kObBadRequest, "group_id must be a number", r.echo);
  if (!p.contains("message")) return failed_answer(kObBadRequest, "message is missing", r.echo);
  bool auto_escape = false;
  if (p.contains("auto_escape")) {
    if (!p["auto_escape"].is_boolean())
      return failed_answer(kObBadRequest, "auto_escape must be true or false", r.echo);
    auto_escape = p["auto_escape"].get<bool>();
  }
  auto segments = message_segments(p["message"], auto_escape);
  if (!segments) return failed_answer(kObBadRequest, "message is not a message", r.echo);
  if (segments->empty()) return failed_answer(kObBadRequest, "message is empty", r.echo);
  // Membership is checked only after the message is known to be well formed, so a bad message to
  // an unknown group gets 1400 rather than 100.
  if (!onebot.groups().has_group(group_id))
    return failed_answer(kObRefused, "not a group of the account", r.echo);

  GroupSend send;
  send.group_id = group_id;
  for (const json& segment : *segments) {
    const std::string type = segment.value("type", "");
    const json data =
        segment.contains("data") && segment["data"].is_object() ? segment["data"] : json::object();
    // send.at stays 0 until an at segment's qq reads as an account, so a leading mention such as
    // qq "all" is passed over in favour of a later numeric one.
    if (type == "at" && send.at == 0 && data.contains("qq")) send.at = account_of(data["qq"]);
    if (type == "text" && data.contains("text") && data["text"].is_string())
      send.text += data["text"].get<std::string>();
  }
  send.message = *segments;
  // The id is drawn only after every check has passed, and it is kept in id because send is moved
  // into the book.
  send.message_id = onebot.next_message_id();
  const std::int32_t id = send.message_id;
  onebot.groups().record_send(std::move(send));
  return ok_answer({{"message_id", id}}, r.echo);
}

}  // namespace tarnwick::sim
