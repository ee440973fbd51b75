#pragma once
// The addresses that the main window hands to the desktop: the support chat link and the
// join link of the maker's QQ group. Pure functions of the configured values.

#include <string>
#include <string_view>

namespace tarnwick {

// "<base>/msgrd?v=3&uin=<support_number>&site=qq&menu=yes", where `base` is the chat-link
// server as "http://host[:port]".
std::string support_chat_link(std::string_view base, std::string_view support_number);

// The hex parameter of the group-join link: {"groupUin":N,"timeStamp":T} and one LF, each
// byte as two uppercase hex digits. The numbers are inserted as given (decimal digits).
std::string group_join_param(std::string_view group_number, std::string_view link_time);

// "tencent://groupwpa/?subcmd=all&param=<group_join_param>".
std::string group_join_link(std::string_view group_number, std::string_view link_time);

}  // namespace tarnwick
