/*
 * Builds the link strings by plain concatenation; the numbers and base are inserted unchecked and
 * unescaped.
 */
#include "ui/main_window_links.h"

namespace tarnwick {

std::string support_chat_link(std::string_view base, std::string_view support_number) {
  std::string link(base);
  link += "/msgrd?v=3&uin=";
  link += support_number;
  link += "&site=qq&menu=yes";
  return link;
}

std::string group_join_param(std::string_view group_number, std::string_view link_time) {
  std::string json = "{\"groupUin\":";
  json += group_number;
  json += ",\"timeStamp\":";
  json += link_time;
  json += "}\n";

  // Each byte becomes its high nibble's digit, then its low nibble's, so '{' (0x7B) gives "7B" and
  // the result is twice the JSON's length.
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string hex;
  hex.reserve(json.size() * 2);
  for (unsigned char byte : json) {
    hex += kHex[byte >> 4];
    hex += kHex[byte & 0x0F];
  }
  return hex;
}

std::string group_join_link(std::string_view group_number, std::string_view link_time) {
  return "tencent://groupwpa/?subcmd=all&param=" + group_join_param(group_number, link_time);
}

}  // namespace tarnwick
