#pragma once
// What the OneBot endpoint reads from a connection's upgrade request: the channel its path
// asks for and the access token it carries.

#include <boost/beast/http.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "sim/onebot_server_impl.h"

namespace tarnwick::sim {

// "/", "/api", "/event" (a trailing slash allowed); nullopt for any other path.
std::optional<Channel> channel_for(std::string_view path);

// The Authorization header's token: the text after "Bearer " (any case); another scheme
// counts as a token that matches nothing. nullopt without the header.
std::optional<std::string> bearer_token(
    const boost::beast::http::request<boost::beast::http::string_body>& req);

// access_token from the query; nullopt when absent.
std::optional<std::string> query_token(std::string_view query);

}  // namespace tarnwick::sim
