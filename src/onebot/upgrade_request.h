#pragma once
// Reverse mode: what an implementation's upgrade request asks for, and whether it may have
// it. The token is taken from "Authorization: Bearer" or, where the implementation cannot set
// a header, from access_token in the query.

#include <boost/beast/http.hpp>
#include <cstdint>
#include <string>

#include "onebot/link_session.h"

namespace tarnwick::onebot {

struct Upgrade {
  // ok to open; else the status to refuse with: 400 (no WebSocket upgrade, an unknown role or
  // a self id that is no account number), 401 (token missing), 403 (token wrong).
  boost::beast::http::status status = boost::beast::http::status::ok;
  Role role = Role::kUniversal;  // X-Client-Role; Universal when absent
  std::uint64_t self_id = 0;     // X-Self-ID; 0 when absent
};

// `token` empty: none is asked for.
Upgrade read_upgrade(const boost::beast::http::request<boost::beast::http::string_body>& req,
                     const std::string& token);

}  // namespace tarnwick::onebot
