#pragma once
// Which transport the start command uses: the OneBot v11 one when a OneBot URL is set
// (TARNWICK_ONEBOT_URL, or url in section [onebot] of tarnwick.ini) or an address to listen
// on for an implementation that connects to the bot (TARNWICK_ONEBOT_LISTEN, or listen in
// [onebot]), else the web client.

#include <optional>
#include <string>

#include "core/config.h"
#include "core/group_settings.h"
#include "onebot/endpoint.h"

namespace tarnwick {

struct OneBotSettings {
  // A URL or a listen address was given: the OneBot transport is chosen.
  bool chosen = false;
  // The URL's endpoint; nullopt when the URL is no ws:// or wss:// URL.
  std::optional<onebot::Endpoint> endpoint;
  // Where to listen instead of dialling; set only when the address is usable.
  std::optional<onebot::ListenAddress> listen;
  // Why these settings cannot work, as the status bar says it (the URL's own check aside);
  // empty when they can.
  std::string error;
  // TARNWICK_ONEBOT_TOKEN, or token in [onebot]; empty: none. A secret: never shown.
  std::string token;
  // The token comes from a tarnwick.ini that group or others may read.
  bool token_exposed = false;
  // The [group] settings, read with the others at each start.
  GroupSettingsRead groups;
};

OneBotSettings onebot_settings(const SettingsFile& file);
// From the settings read at start.
OneBotSettings onebot_settings(const Config& config);
// From tarnwick.ini as it is now on disk (the environment still wins), so that a token or an
// address fixed after a refusal counts at the next press of the start button, without a
// restart.
OneBotSettings onebot_settings_now(const Config& config);

}  // namespace tarnwick
