#pragma once
// What the web client tells the status model: the login's phase and the notes of a login.
// Each change of the login's fields and of the status model's facts happens under the
// login's lock, so both change in the same order.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/web_client.h"

namespace tarnwick {

// The one way the login's phase changes: records it and reports its text to the status
// model (a new start clears the notes of the login before it). Any thread; never call it while
// holding a lock that the window's thread may wait for.
void set_login_phase(WebClient& web, LoginPhase phase);
LoginPhase login_phase(const WebClient& web);
// The status bar counts the friends the list leaves out, and the received messages that got no
// answer because one poll answer brought too many; both start again at each login.
void note_friends_not_listed(WebClient& web, std::size_t count);
void note_unanswered(WebClient& web, std::uint64_t count);
// `refused_total` is the session jar's count of cookies its bounds refused: when it grew, the
// status bar says so (once per login; a server that keeps trying is not news).
void note_cookies_refused(WebClient& web, std::size_t refused_total);
// While the poll worker's requests keep failing (no answer, garbage, an error page), the status
// bar says that nothing comes through, so a logged-in text does not stand over an outage; it
// goes when a poll goes through again.
void note_polls_failing(WebClient& web, bool failing);
// The same note for sends: one that got no answer within its limit shows it until a send goes
// through again.
void note_sends_unanswered(WebClient& web, bool unanswered);

// The session `psessionid` is over: when it is still the login's, it is forgotten (every worker
// polling it stops) and the phase becomes kSessionEnded, in one step, so a newer login that
// went online meanwhile keeps its session and its status. True when it was still the login's.
bool end_lost_session(WebClient& web, const std::string& psessionid);

}  // namespace tarnwick
