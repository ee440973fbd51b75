#pragma once
// What the OneBot transport makes of group messages under the [group] settings: which are
// answered and how, and what the status bar says about the account's groups.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/group_settings.h"
#include "core/reply_step.h"
#include "onebot/api_calls.h"
#include "onebot/event_reader.h"

namespace tarnwick {

// The message for the reply step, or nullopt when it is not to be answered at all: groups
// off or not allowed, the bot's own account (`account`, decimal, may be empty), no text, or
// no mention of the bot in mention mode. The keyword is the text without the mention,
// blanks trimmed; a message without a mention (keyword mode) is not addressed. The texts are
// moved out of `message` when it is answered.
std::optional<IncomingMessage> group_incoming(onebot::GroupMessage& message,
                                              const GroupSettings& settings,
                                              const std::string& account);

// The status bar's note on groups after the connected text: how many of the account's
// groups are answered in, the allow list's numbers that are no group of the account, and
// unusable [group] settings. "" when groups are off and every setting was usable.
std::string group_notes_text(const GroupSettingsRead& read,
                             const std::optional<std::vector<onebot::GroupEntry>>& groups);

}  // namespace tarnwick
