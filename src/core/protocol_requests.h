#pragma once
// The requests of the web-client protocol as pure functions: the URLs the bot builds itself
// (role host, the configured port, path and query) and the JSON bodies of its form posts.
// Values from the service are escaped where they are inserted (query values URL-encoded,
// JSON string values JSON-escaped), which leaves the service's usual values unchanged.

#include <string>
#include <string_view>

#include "core/config.h"

namespace tarnwick {

inline constexpr std::string_view kClientId = "53999199";

// "r=" followed by the URL-encoded JSON.
std::string form_body(std::string_view json);

// The login server's QR code image; `random_text` is the fraction of random_fraction_text.
std::string qr_image_url(const Config& config, std::string_view random_text);
// One ptqrlogin poll for the QR token.
std::string ptqrlogin_url(const Config& config, std::string_view ptqrtoken);
std::string getvfwebqq_url(const Config& config, std::string_view ptwebqq,
                           std::string_view timestamp);

std::string login2_url(const Config& config);
std::string login2_json(std::string_view ptwebqq);

// The web client's follow-up calls after login2.
std::string discus_list_url(const Config& config, std::string_view psessionid,
                            std::string_view vfwebqq, std::string_view timestamp);
std::string self_info_url(const Config& config, std::string_view timestamp);
std::string online_buddies_url(const Config& config, std::string_view vfwebqq,
                               std::string_view psessionid, std::string_view timestamp);
std::string recent_list_url(const Config& config);
std::string recent_list_json(std::string_view vfwebqq, std::string_view psessionid);

std::string poll2_url(const Config& config);
std::string poll2_json(std::string_view ptwebqq, std::string_view psessionid);

std::string send_url(const Config& config);
// The send_buddy_msg2 object. `to` and `msg_id` are decimal texts, inserted bare. The
// content member holds the text of the JSON array [text, font] as a JSON string, so a text
// with quotes, backslashes or line breaks survives both levels.
std::string send_json(std::string_view to, std::string_view text, std::string_view msg_id,
                      std::string_view psessionid);

std::string friends_url(const Config& config);
std::string friends_json(std::string_view vfwebqq, std::string_view hash);

}  // namespace tarnwick
