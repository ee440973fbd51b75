#pragma once
// JSON in and out for the control API: answers, errors and request bodies.

#include <httplib.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace tarnwick::sim {

inline void control_reply(httplib::Response& res, const nlohmann::json& body, int status = 200) {
  res.status = status;
  res.set_content(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                  "application/json;charset=utf-8");
}

// {"ok":false,"error":...} with a 4xx status.
inline void control_fail(httplib::Response& res, int status, const std::string& error) {
  control_reply(res, nlohmann::json{{"ok", false}, {"error", error}}, status);
}

// The request body as a JSON object; an empty body counts as {}.
inline std::optional<nlohmann::json> control_body(const httplib::Request& req) {
  if (req.body.empty()) return nlohmann::json::object();
  nlohmann::json parsed = nlohmann::json::parse(req.body, nullptr, false);
  if (!parsed.is_object()) return std::nullopt;
  return parsed;
}

}  // namespace tarnwick::sim
