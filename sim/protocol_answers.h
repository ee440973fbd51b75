#pragma once
// The texts the service answers with. The bot cuts values out of them between fixed markers
// instead of parsing them, so member order and spelling here are part of the protocol:
//  - ptqrlogin: ptuiCB('CODE','0','URL','0','MESSAGE', 'NICK'); the check_sig link is the
//    third argument.
//  - vfwebqq":" .. "   psessionid":" .. "   uin": .. ,   (login2's uin is followed by a comma)
//  - poll2: from_uin": .. ,   and the text between ]}]," and "], (the font array ends with
//    its style member, then the text follows as a JSON string).
//  - friend records {"face":N,"flag":N,"nick":"..","uin":N} and vip records
//    {"vip_level":N,"u":N,"is_vip":N}, exactly in that member order.
//  - a send is accepted when the answer holds "100100"; no error answer may hold it.

#include <cstdint>
#include <string>
#include <vector>

#include "sim/roster.h"
#include "sim/sim_state.h"

namespace tarnwick::sim {

// Error codes of the JSON answers.
inline constexpr int kRetSessionLost = 103;  // no session, wrong psessionid or cookies
inline constexpr int kRetNoMessage = 102;    // poll hold ran out
inline constexpr int kRetBadToken = 100000;  // wrong ptwebqq, vfwebqq or hash
inline constexpr int kRetBadRequest = 100001;
inline constexpr int kRetNotFriend = 100003;

// ptqrlogin's code for a request it cannot take (wrong token, unknown qrsig, bad keys) and for
// a login the phone refused; both differ from 0, 65, 66 and 67.
inline constexpr const char* kQrBadRequest = "7";
inline constexpr const char* kQrRefused = "68";

std::string ptui_callback(const std::string& code, const std::string& url,
                          const std::string& message, const std::string& nick);

std::string retcode_answer(int retcode, const std::string& errmsg = {});

std::string vfwebqq_answer(const std::string& vfwebqq);
std::string login2_answer(std::uint64_t uin, const std::string& psessionid);
std::string discus_list_answer();
std::string self_info_answer(const Account& account, const std::string& vfwebqq);
std::string online_buddies_answer(const std::vector<Friend>& friends);
std::string recent_list_answer(const std::vector<Friend>& friends);
std::string friends_answer(const std::vector<Friend>& friends, bool ascii_only);
std::string poll_answer(const std::vector<IncomingMessage>& messages, std::uint64_t to_uin,
                        bool ascii_only);
std::string send_ok_answer();

}  // namespace tarnwick::sim
