/*
 * Builds the literal response bodies of the simulated web-chat protocol by string concatenation: a
 * JavaScript callback for login and JSON for everything else. Numbers and tokens such as vfwebqq
 * and psessionid are inserted as they are, while nicknames, message text and errmsg go through
 * json_quote with the caller's ascii_only flag or false. The fixed numeric fields are constant in
 * every answer.
 */
#include "sim/protocol_answers.h"

#include <algorithm>

#include "sim/wire_text.h"

namespace tarnwick::sim {

std::string ptui_callback(const std::string& code, const std::string& url,
                          const std::string& message, const std::string& nick) {
  // The arguments go in as they are, between single quotes, in the order code, url, message, nick,
  // with '0' fields between them.
  return "ptuiCB('" + code + "','0','" + url + "','0','" + message + "', '" + nick + "');";
}

std::string retcode_answer(int retcode, const std::string& errmsg) {
  // Only errmsg goes through json_quote; the retcode is written as a bare number.
  return "{\"retcode\":" + std::to_string(retcode) + ",\"errmsg\":" + json_quote(errmsg, false) +
         "}";
}

std::string vfwebqq_answer(const std::string& vfwebqq) {
  return "{\"retcode\":0,\"result\":{\"vfwebqq\":\"" + vfwebqq + "\"}}";
}

// Apart from uin and psessionid, every field of the result is fixed.
std::string login2_answer(std::uint64_t uin, const std::string& psessionid) {
  return "{\"retcode\":0,\"result\":{\"uin\":" + std::to_string(uin) +
         ",\"cip\":23600812,\"index\":1075,\"port\":47450,\"status\":\"online\","
         "\"psessionid\":\"" +
         psessionid + "\",\"user_state\":0,\"f\":0}}";
}

std::string discus_list_answer() {
  return "{\"retcode\":0,\"result\":{\"dnamelist\":[]}}";
}

std::string self_info_answer(const Account& account, const std::string& vfwebqq) {
  std::string uin = std::to_string(account.uin);
  return "{\"retcode\":0,\"result\":{\"account\":" + uin + ",\"face\":0,\"gender\":\"unknown\"," +
         "\"lnick\":\"\",\"nick\":" + json_quote(account.nick, false) + ",\"uin\":" + uin +
         ",\"vfwebqq\":\"" + vfwebqq + "\"}}";
}

std::string online_buddies_answer(const std::vector<Friend>& friends) {
  std::string out = "{\"retcode\":0,\"result\":[";
  bool first = true;
  for (const Friend& f : friends) {
    // Only friends with a nonzero vip_level are listed as online, so this list can be shorter than
    // the friend list.
    if (f.vip_level == 0) continue;
    if (!first) out += ',';
    first = false;
    out += "{\"uin\":" + std::to_string(f.uin) + ",\"status\":\"online\",\"client_type\":1}";
  }
  return out + "]}";
}

std::string recent_list_answer(const std::vector<Friend>& friends) {
  std::string out = "{\"retcode\":0,\"result\":[";
  // At most the first three friends are listed, in the order given; fewer friends give a shorter
  // list, and none gives an empty array.
  std::size_t n = std::min<std::size_t>(friends.size(), 3);
  for (std::size_t i = 0; i < n; ++i) {
    if (i) out += ',';
    out += "{\"type\":0,\"uin\":" + std::to_string(friends[i].uin) + "}";
  }
  return out + "]}";
}

std::string friends_answer(const std::vector<Friend>& friends, bool ascii_only) {
  std::string out = "{\"retcode\":0,\"result\":{\"friends\":[";
  out.reserve(friends.size() * 160 + 200);
  // The friends, vipinfo and info arrays each list every friend in the same input order. The
  // reserve is only a size estimate.
  for (std::size_t i = 0; i < friends.size(); ++i) {
    if (i) out += ',';
    out += "{\"flag\":" + std::to_string(friends[i].flag) +
           ",\"uin\":" + std::to_string(friends[i].uin) + ",\"categories\":0}";
  }
  out += "],\"marknames\":[],\"categories\":[{\"index\":0,\"sort\":0,\"name\":" +
         json_quote("我的好友", ascii_only) + "}],\"vipinfo\":[";
  for (std::size_t i = 0; i < friends.size(); ++i) {
    if (i) out += ',';
    out += "{\"vip_level\":" + std::to_string(friends[i].vip_level) +
           ",\"u\":" + std::to_string(friends[i].uin) +
           ",\"is_vip\":" + std::to_string(friends[i].is_vip) + "}";
  }
  out += "],\"info\":[";
  for (std::size_t i = 0; i < friends.size(); ++i) {
    if (i) out += ',';
    out += "{\"face\":" + std::to_string(friends[i].face) +
           ",\"flag\":" + std::to_string(friends[i].flag) +
           ",\"nick\":" + json_quote(friends[i].nick, ascii_only) +
           ",\"uin\":" + std::to_string(friends[i].uin) + "}";
  }
  return out + "]}}";
}

std::string poll_answer(const std::vector<IncomingMessage>& messages, std::uint64_t to_uin,
                        bool ascii_only) {
  // An empty batch gives a retcode-only answer rather than an empty result list.
  if (messages.empty()) return retcode_answer(kRetNoMessage);
  // The same font element comes before the text in the content of every message.
  const std::string font =
      "[\"font\",{\"size\":10,\"color\":\"000000\",\"name\":" + json_quote("宋体", ascii_only) +
      ",\"style\":[0,0,0]}]";
  std::string out = "{\"retcode\":0,\"result\":[";
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const IncomingMessage& m = messages[i];
    if (i) out += ',';
    // Every message in the batch carries the same to_uin, the one passed in.
    out += "{\"poll_type\":\"message\",\"value\":{\"msg_id\":" + std::to_string(m.msg_id) +
           ",\"from_uin\":" + std::to_string(m.from_uin) + ",\"to_uin\":" + std::to_string(to_uin) +
           ",\"msg_id2\":" + std::to_string(m.msg_id2) +
           ",\"msg_type\":9,\"reply_ip\":176498451,\"content\":[" + font + "," +
           json_quote(m.text, ascii_only) + "],\"time\":" + std::to_string(m.time_s) + "}}";
  }
  return out + "]}";
}

// Returns the same fixed body on every call.
std::string send_ok_answer() {
  return "{\"errCode\":0,\"retcode\":0,\"msg\":\"send ok\",\"result\":{\"code\":100100}}";
}

}  // namespace tarnwick::sim
