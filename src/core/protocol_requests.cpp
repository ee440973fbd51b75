#include "core/protocol_requests.h"

#include "core/json_text.h"
#include "text/encoding.h"

namespace tarnwick {

namespace {

// A value inserted into a query. Its bytes stay as they are where a query holds them
// safely, so a server that compares the raw query sees the value it gave (a session id
// with "_" or "~" included); what could end the value, add a key or change its meaning
// ("&", "=", "#", "+", "%", ";"), blanks, control and non-ASCII bytes, and the characters
// a URL may not carry raw (quotes, "<", ">", "\\", "{", "|", ...) are percent-encoded.
std::string query_value(std::string_view value) {
  static constexpr std::string_view kKept = "-._~!$'()*,:@/?";
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    const auto b = static_cast<unsigned char>(c);
    const bool alnum = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9');
    if (alnum || (b < 0x80 && kKept.find(c) != std::string_view::npos)) {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 0x0F]);
    }
  }
  return out;
}

std::string json_string(std::string_view local_text) {
  std::string out = "\"";
  out += json_escape(local_text);
  out += '"';
  return out;
}

std::string join(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view part : parts) out += part;
  return out;
}

// A URL on a role host: its base, then the parts. Empty when the configured host is not
// usable in a URL, so that nothing is requested instead of another URL.
std::string role_url(const Config& config, bool https, const std::string& host,
                     std::initializer_list<std::string_view> parts) {
  std::string base = config.base_url(https, host);
  if (base.empty()) return {};
  for (std::string_view part : parts) base += part;
  return base;
}

}  // namespace

std::string form_body(std::string_view json) {
  return "r=" + url_encode(json, true);
}

std::string qr_image_url(const Config& config, std::string_view random_text) {
  return role_url(config, true, config.login_host,
                  {"/ptqrshow?appid=501004106&e=0&l=M&s=5&d=72&v=4&t=", query_value(random_text)});
}

std::string ptqrlogin_url(const Config& config, std::string_view ptqrtoken) {
  // The web client host goes into the u1 value, where a host that is no plain name would
  // name another page.
  if (!role_host_usable(config.webclient_host)) return {};
  return role_url(config, true, config.login_host,
                  {"/ptqrlogin?ptqrtoken=", query_value(ptqrtoken),
                   "&webqq_type=10&remember_uin=1&login2qq=1&aid=501004106&u1=http%3A%2F%2F",
                   query_value(config.webclient_host),
                   "%2Fproxy.html%3Flogin2qq%3D1%26webqq_type%3D10&ptredirect=0&ptlang=2052"
                   "&daid=164&from_ui=1&pttype=1&dumy=&fp=loginerroralert&action=0-0-24170"
                   "&mibao_css=m_webqq&t=undefined&g=1&js_type=0&js_ver=10199&login_sig="
                   "&pt_randsalt=0"});
}

std::string getvfwebqq_url(const Config& config, std::string_view ptwebqq,
                           std::string_view timestamp) {
  return role_url(config, false, config.api_host,
                  {"/api/getvfwebqq?ptwebqq=", query_value(ptwebqq), "&clientid=", kClientId,
                   "&psessionid=&t=", query_value(timestamp)});
}

std::string login2_url(const Config& config) {
  return role_url(config, false, config.channel_host, {"/channel/login2"});
}

std::string login2_json(std::string_view ptwebqq) {
  return join({"{\"ptwebqq\":", json_string(ptwebqq), ",\"clientid\":", kClientId,
               ",\"psessionid\":\"\",\"status\":\"online\"}"});
}

std::string discus_list_url(const Config& config, std::string_view psessionid,
                            std::string_view vfwebqq, std::string_view timestamp) {
  return role_url(
      config, false, config.api_host,
      {"/api/get_discus_list?clientid=", kClientId, "&psessionid=", query_value(psessionid),
       "&vfwebqq=", query_value(vfwebqq), "&t=", query_value(timestamp)});
}

std::string self_info_url(const Config& config, std::string_view timestamp) {
  return role_url(config, false, config.api_host,
                  {"/api/get_self_info2?t=", query_value(timestamp)});
}

std::string online_buddies_url(const Config& config, std::string_view vfwebqq,
                               std::string_view psessionid, std::string_view timestamp) {
  return role_url(
      config, false, config.channel_host,
      {"/channel/get_online_buddies2?vfwebqq=", query_value(vfwebqq), "&clientid=", kClientId,
       "&psessionid=", query_value(psessionid), "&t=", query_value(timestamp)});
}

std::string recent_list_url(const Config& config) {
  return role_url(config, false, config.channel_host, {"/channel/get_recent_list2"});
}

std::string recent_list_json(std::string_view vfwebqq, std::string_view psessionid) {
  return join({"{\"vfwebqq\":", json_string(vfwebqq), ",\"clientid\":", kClientId,
               ",\"psessionid\":", json_string(psessionid), "}"});
}

std::string poll2_url(const Config& config) {
  return role_url(config, true, config.channel_host, {"/channel/poll2"});
}

std::string poll2_json(std::string_view ptwebqq, std::string_view psessionid) {
  return join({"{\"ptwebqq\":", json_string(ptwebqq), ",\"clientid\":", kClientId,
               ",\"psessionid\":", json_string(psessionid), ",\"key\":\"\"}"});
}

std::string send_url(const Config& config) {
  return role_url(config, true, config.channel_host, {"/channel/send_buddy_msg2"});
}

std::string send_json(std::string_view to, std::string_view text, std::string_view msg_id,
                      std::string_view psessionid) {
  // The content array as the service reads it, then written once more as a JSON string.
  std::string content = join({"[", json_string(text),
                              ",[\"font\",{\"name\":\"宋体\",\"size\":10,\"style\":[0,0,0],"
                              "\"color\":\"000000\"}]]"});
  return join({"{\"to\":", to, ",\"content\":", json_string(content),
               ",\"face\":0,\"clientid\":", kClientId, ",\"msg_id\":", msg_id,
               ",\"psessionid\":", json_string(psessionid), "}"});
}

std::string friends_url(const Config& config) {
  return role_url(config, false, config.api_host, {"/api/get_user_friends2"});
}

std::string friends_json(std::string_view vfwebqq, std::string_view hash) {
  return join({"{\"vfwebqq\":", json_string(vfwebqq), ",\"hash\":", json_string(hash), "}"});
}

}  // namespace tarnwick
