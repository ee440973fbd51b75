#include "onebot/event_reader.h"

#include <charconv>
#include <utility>

namespace tarnwick::onebot {

using nlohmann::json;

const json* member(const json& object, const char* name) {
  auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

std::string text_member(const json& object, const char* name) {
  const json* value = member(object, name);
  return value != nullptr && value->is_string() ? value->get_ref<const std::string&>()
                                                : std::string();
}

namespace {

// A whole number, also when sent as a text; nullopt otherwise.
std::optional<std::int64_t> read_int(const json* value) {
  if (value == nullptr) return std::nullopt;
  if (value->is_number_integer()) {
    if (value->is_number_unsigned() && value->get<std::uint64_t>() > INT64_MAX) {
      return std::nullopt;
    }
    return value->get<std::int64_t>();
  }
  if (value->is_string()) {
    const std::string& text = value->get_ref<const std::string&>();
    std::int64_t number = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (ec == std::errc() && end == text.data() + text.size() && !text.empty()) return number;
  }
  return std::nullopt;
}

// A whole number or a short text as text; empty for anything else.
std::string short_scalar_text(const json* value) {
  if (value == nullptr) return {};
  if (value->is_number_integer()) return value->dump();
  if (value->is_string() && value->get_ref<const std::string&>().size() <= 64) {
    return value->get_ref<const std::string&>();
  }
  return {};
}

// The body of a message event: `message`, or only the string form where an implementation
// leaves `message` out.
json* message_body(json& event) {
  auto body = event.find("message");
  if (body == event.end()) body = event.find("raw_message");
  return body == event.end() ? nullptr : &*body;
}

// The accounts that the `at` segments name; "all", an empty or a non-numeric qq name none.
std::vector<std::uint64_t> mentioned_accounts(const std::vector<Segment>& segments) {
  std::vector<std::uint64_t> accounts;
  for (const Segment& segment : segments) {
    if (segment.type != "at") continue;
    const std::string qq = segment.value("qq");
    std::uint64_t account = 0;
    auto [end, ec] = std::from_chars(qq.data(), qq.data() + qq.size(), account);
    if (ec == std::errc() && end == qq.data() + qq.size() && account != 0) {
      accounts.push_back(account);
    }
  }
  return accounts;
}

Frame read_group_event(json& event, Frame frame) {
  // Anonymous messages (sub_type "anonymous", or an `anonymous` object) and the group's
  // system notices (sub_type "notice") have no member to answer.
  const json* sub_type = member(event, "sub_type");
  if (sub_type != nullptr && !(sub_type->is_string() && *sub_type == "normal")) return frame;
  const json* anonymous = member(event, "anonymous");
  if (anonymous != nullptr && !anonymous->is_null()) return frame;

  GroupMessage& message = frame.group_message;
  message.self_id = frame.self_id;
  message.group_id = read_account(member(event, "group_id"));
  message.user_id = read_account(member(event, "user_id"));
  if (message.group_id == 0 || message.user_id == 0 || message.user_id == frame.self_id) {
    return frame;
  }
  message.message_id = short_scalar_text(member(event, "message_id"));
  message.time = short_scalar_text(member(event, "time"));
  if (json* body = message_body(event); body != nullptr) {
    std::vector<Segment> segments = read_message_segments(*body);
    message.mentions = mentioned_accounts(segments);
    message.text = message_text(std::move(segments));
  }
  frame.kind = FrameKind::kGroupMessage;
  return frame;
}

Frame read_message_event(json& event, Frame frame) {
  frame.kind = FrameKind::kIgnored;
  const std::string type = text_member(event, "message_type");
  if (type == "group") return read_group_event(event, frame);
  // Private messages of a temporary session (sub_type "group") or of another kind are not
  // answered; a missing sub_type is taken as a friend's.
  if (type != "private") return frame;
  const json* sub_type = member(event, "sub_type");
  if (sub_type != nullptr && !(sub_type->is_string() && *sub_type == "friend")) return frame;

  PrivateMessage& message = frame.message;
  message.self_id = frame.self_id;
  message.user_id = read_account(member(event, "user_id"));
  // One from the bot's own account is read too: the reply step records it and does not
  // answer it.
  if (message.user_id == 0) return frame;

  message.message_id = short_scalar_text(member(event, "message_id"));
  message.time = short_scalar_text(member(event, "time"));
  // The texts are moved out of the frame's value: a message may be megabytes long.
  if (json* body = message_body(event); body != nullptr) {
    message.text = message_text(read_message_segments(*body));
  }
  frame.kind = FrameKind::kPrivateMessage;
  return frame;
}

Frame read_meta_event(const json& event, Frame frame) {
  std::string type = text_member(event, "meta_event_type");
  if (type == "heartbeat") {
    frame.kind = FrameKind::kHeartbeat;
    std::optional<std::int64_t> interval = read_int(member(event, "interval"));
    if (interval && *interval > 0 && *interval <= 24LL * 3600 * 1000) {
      frame.interval_ms = *interval;
    }
  } else if (type == "lifecycle") {
    frame.kind = FrameKind::kLifecycle;
  } else {
    frame.kind = FrameKind::kIgnored;
  }
  return frame;
}

Frame read_api_answer(json& object, Frame frame) {
  frame.kind = FrameKind::kApiAnswer;
  ApiAnswer& answer = frame.answer;
  // A longer echo than the bot's is no answer to a call of the bot's.
  if (const json* echo = member(object, "echo");
      echo != nullptr && echo->is_string() &&
      echo->get_ref<const std::string&>().size() <= kLongestEcho) {
    answer.echo = echo->get_ref<const std::string&>();
  }
  answer.status = text_member(object, "status");
  std::optional<std::int64_t> retcode = read_int(member(object, "retcode"));
  if (retcode) {
    answer.retcode = *retcode;
    answer.ok = *retcode == 0;
  } else {
    answer.ok = answer.status == "ok";
    answer.retcode = answer.ok ? 0 : -1;
  }
  // Moved, not copied: a friend list's answer is the largest frame there is.
  if (auto it = object.find("data"); it != object.end()) answer.data = std::move(*it);
  return frame;
}

}  // namespace

bool GroupMessage::mentions_account(std::uint64_t account) const {
  if (account == 0) return false;
  for (std::uint64_t mentioned : mentions) {
    if (mentioned == account) return true;
  }
  return false;
}

std::uint64_t read_account(const json* value) {
  if (value == nullptr) return 0;
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer()) {
    std::int64_t number = value->get<std::int64_t>();
    return number > 0 ? static_cast<std::uint64_t>(number) : 0;
  }
  if (value->is_string()) {
    const std::string& text = value->get_ref<const std::string&>();
    std::uint64_t number = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (ec == std::errc() && end == text.data() + text.size() && !text.empty()) return number;
  }
  return 0;
}

Frame read_frame(std::string_view utf8) {
  Frame frame;
  std::optional<json> parsed = parse_frame_json(utf8);
  if (!parsed || !parsed->is_object()) return frame;
  json& object = *parsed;

  const json* post_type = member(object, "post_type");
  if (post_type == nullptr) {
    // Only API answers come without a post type.
    if (member(object, "echo") != nullptr || member(object, "retcode") != nullptr ||
        member(object, "status") != nullptr) {
      return read_api_answer(object, frame);
    }
    frame.kind = FrameKind::kIgnored;
    return frame;
  }
  frame.self_id = read_account(member(object, "self_id"));
  frame.kind = FrameKind::kIgnored;
  if (!post_type->is_string()) return frame;
  // Own messages ("message_sent") and notices, requests and unknown kinds are ignored.
  const std::string& kind = post_type->get_ref<const std::string&>();
  if (kind == "message") return read_message_event(object, frame);
  if (kind == "meta_event") return read_meta_event(object, frame);
  return frame;
}

}  // namespace tarnwick::onebot
