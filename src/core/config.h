#pragma once
// The program's configuration: each setting from its TARNWICK_* environment variable, else
// from the settings file tarnwick.ini in the home folder, else a built-in default.

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

// tarnwick.ini in the home folder, as read once when the configuration is made. It is a
// profile file ("[section]" lines, "key=value" lines) in ASCII or UTF-8.
struct SettingsFile {
  std::string path;
  // The file's text; empty when it is missing or cannot be read.
  std::string text;
  bool exists = false;
  // Group or others may read it (it can hold an access token).
  bool readable_by_others = false;
};

// Reads tarnwick.ini in `home`. A missing or unreadable file gives an empty text.
SettingsFile read_settings_file(const std::string& home);

// The text of one setting: the environment variable `env_name` when it is set and not empty
// (a null name: no variable), else `key` of `section` in the settings file when present and
// not empty, else nullopt. Section and key names compare with ASCII case ignored.
std::optional<std::string> setting_text(const SettingsFile& file, const char* env_name,
                                        std::string_view section, std::string_view key);

// A whole-number setting read as setting_text does.
struct IntSetting {
  int value = 0;
  // True when the setting was given but is no whole number from `min` to `max`: `value` is
  // then the fallback, and the user should be told which setting was ignored.
  bool ignored = false;
};
IntSetting setting_int(const SettingsFile& file, const char* env_name, std::string_view section,
                       std::string_view key, int fallback, int min, int max);

// A true/false setting read as setting_text does: true, yes, on, 1 or false, no, off, 0
// (ASCII case ignored).
struct BoolSetting {
  bool value = false;
  // Given but none of those words: `value` is the fallback.
  bool ignored = false;
};
BoolSetting setting_bool(const SettingsFile& file, const char* env_name, std::string_view section,
                         std::string_view key, bool fallback);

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
  // Folder of word.ini and tarnwick.ini.
  std::string home;
  // tarnwick.ini of that folder, for the settings read after start-up.
  SettingsFile settings;

  // The QR login asks the login server this often whether the code was scanned, and gives
  // up with "二维码已经失效.." after this long (the code's own lifetime is about two
  // minutes).
  int qr_poll_interval_ms = 1000;
  int qr_login_limit_ms = 180000;
  // Each request of the login and the friend list's request fails after this long, so a
  // server that drips its answer cannot hold the start for the request engine's own limit.
  int login_step_limit_ms = 30000;
  // A friend list that could not be fetched is fetched again after this pause, which
  // doubles with each further failure up to five minutes.
  int friend_list_retry_ms = 5000;
  // The friend list shows at most this many friends; the status bar counts the others.
  int friend_rows_limit = 10000;
  // A send that has not been answered after this long has an unknown outcome (it is not
  // tried again); the worker goes on with the next message.
  int send_limit_ms = 15000;
  // The channel server holds a poll up to about a minute when nothing comes; a poll that has
  // not ended after that and this margin has hung.
  int poll_hold_ms = 60000;
  int poll_margin_ms = 15000;
  // At most this many messages of one poll answer are answered; the status bar counts the
  // others, so a flood in one answer cannot make the bot send thousands of replies at once.
  int replies_per_answer = 100;
  // Pause between two poll cycles of a worker; a run of failed polls stretches it up to
  // poll_backoff_limit_ms.
  int poll_pause_ms = 100;
  int poll_backoff_limit_ms = 1000;

  // "http://host[:port]" or "https://host[:port]" for a role host; empty when the host is
  // not a plain host name (role_host_usable), so no request is built on it.
  std::string base_url(bool https, const std::string& host) const;
};

// True for a host name or address that a URL can carry as it is: letters, digits, "-", "_"
// and "." (or a bracketed IPv6 address). A configured host holding "?", "#", "@", "/", "\",
// ":", a blank or any other byte would turn the URL built on it into another request.
bool role_host_usable(std::string_view host);

// Reads TARNWICK_HOME (`exe_dir` when unset), then tarnwick.ini there, then each of
// TARNWICK_LOGIN_HOST, TARNWICK_API_HOST, TARNWICK_CHANNEL_HOST, TARNWICK_WEBCLIENT_HOST,
// TARNWICK_LINK_HOST, TARNWICK_HTTP_PORT, TARNWICK_HTTPS_PORT and TARNWICK_CA_FILE, with the
// file's section [service] and keys login_host, api_host, channel_host, webclient_host,
// link_host, http_port, https_port and ca_file behind the variables.
Config config_from_environment(const std::string& exe_dir);

}  // namespace tarnwick
