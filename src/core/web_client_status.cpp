#include "core/web_client_status.h"

#include "core/bot_context.h"
#include "core/status_model.h"

namespace tarnwick {

namespace {

// Applies `change(login, facts)` under the login's lock, so that the login's fields and the
// status model's facts change in the same order, and shows the new text after; a change that
// returns false changed nothing and shows nothing.
template <class Change>
bool change_login(WebClient& web, Change change) {
  StatusModel& status = web.ctx.status;
  bool changed = false;
  {
    std::lock_guard lock(web.login.mutex);
    changed = status.change_quietly(
        [&web, &change](StatusFacts& facts) { return change(web.login, facts); });
  }
  if (changed) status.show();
  return changed;
}

// A note of the online phase only: said while online, gone with any change of phase.
void note_while_online(WebClient& web, StatusNote which, bool on) {
  change_login(web, [which, on](LoginState& login, StatusFacts& facts) {
    std::string& note = facts.note(which);
    if (note.empty() != on || login.phase != LoginPhase::kOnline) return false;
    note = on ? kServerSilentNote : "";
    return true;
  });
}

}  // namespace

void set_login_phase(WebClient& web, LoginPhase phase) {
  change_login(web, [phase](LoginState& login, StatusFacts& facts) {
    // A new start counts its own left-out friends and unanswered messages.
    if (phase == LoginPhase::kFetchingCode) {
      login.unanswered = 0;
      set_list_notes(facts, 0, false, 0);
      facts.note(StatusNote::kCookiesRefused).clear();
    }
    // Said of the phase that ends here.
    facts.note(StatusNote::kPollsFailing).clear();
    facts.note(StatusNote::kSendsUnanswered).clear();
    login.phase = phase;
    facts.phase = login_phase_text(phase);
    return true;
  });
}

LoginPhase login_phase(const WebClient& web) {
  std::lock_guard lock(web.login.mutex);
  return web.login.phase;
}

void note_friends_not_listed(WebClient& web, std::size_t count) {
  web.ctx.status.set_note(StatusNote::kFriendsNotListed,
                          count > 0 ? friends_not_listed_note(count) : std::string());
}

void note_cookies_refused(WebClient& web, std::size_t refused_total) {
  change_login(web, [refused_total](LoginState& login, StatusFacts& facts) {
    if (refused_total <= login.cookies_refused_seen) return false;
    login.cookies_refused_seen = refused_total;
    std::string& note = facts.note(StatusNote::kCookiesRefused);
    if (!note.empty()) return false;
    note = kCookiesRefusedNote;
    return true;
  });
}

void note_polls_failing(WebClient& web, bool failing) {
  note_while_online(web, StatusNote::kPollsFailing, failing);
}

void note_sends_unanswered(WebClient& web, bool unanswered) {
  note_while_online(web, StatusNote::kSendsUnanswered, unanswered);
}

void note_unanswered(WebClient& web, std::uint64_t count) {
  if (count == 0) return;
  change_login(web, [count](LoginState& login, StatusFacts& facts) {
    login.unanswered += count;
    facts.note(StatusNote::kUnanswered) = unanswered_note(login.unanswered);
    return true;
  });
}

bool end_lost_session(WebClient& web, const std::string& psessionid) {
  return change_login(web, [&psessionid](LoginState& login, StatusFacts& facts) {
    if (psessionid.empty() || login.psessionid != psessionid) return false;
    login.psessionid.clear();
    login.phase = LoginPhase::kSessionEnded;
    facts.phase = login_phase_text(login.phase);
    return true;
  });
}

}  // namespace tarnwick
