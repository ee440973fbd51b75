#pragma once
// The program's configuration, read from the TARNWICK_* environment with built-in defaults.

#include <string>

namespace tarnwick {

struct Config {
  // Host names behind the service's server roles.
  std::string login_host = "ssl.ptlogin2.qq.com";
  std::string api_host = "s.web2.qq.com";
  std::string channel_host = "d1.web2.qq.com";
  std::string webclient_host = "w.qq.com";
  // The chat-link server of the support link.
  std::string link_host = "wpa.qq.com";
  // Port put into every URL the program builds, per scheme; 0: the scheme's default.
  int http_port = 0;
  int https_port = 0;
  // PEM bundle for https; empty: the system's.
  std::string ca_file;
  // Folder of word.ini.
  std::string home;

  // The QR login asks the login server this often whether the code was scanned, and gives
  // up with "二维码已经失效.." after this long (the code's own lifetime is about two
  // minutes).
  int qr_poll_interval_ms = 1000;
  int qr_login_limit_ms = 180000;
  // Pause between two poll cycles of a worker; a run of failed polls stretches it up to
  // poll_backoff_limit_ms.
  int poll_pause_ms = 100;
  int poll_backoff_limit_ms = 1000;

  // "http://host[:port]" or "https://host[:port]" for a role host.
  std::string base_url(bool https, const std::string& host) const;
};

// Reads TARNWICK_LOGIN_HOST, TARNWICK_API_HOST, TARNWICK_CHANNEL_HOST,
// TARNWICK_WEBCLIENT_HOST, TARNWICK_LINK_HOST, TARNWICK_HTTP_PORT, TARNWICK_HTTPS_PORT,
// TARNWICK_CA_FILE and TARNWICK_HOME; `exe_dir` is the home when TARNWICK_HOME is unset.
Config config_from_environment(const std::string& exe_dir);

}  // namespace tarnwick
