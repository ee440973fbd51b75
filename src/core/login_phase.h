#pragma once
// Where the bot's connection to the service stands, from the first press of "显二维码" to a
// session that ended, and the status-bar text that tells the user so.

#include <string>

namespace tarnwick {

enum class LoginPhase {
  kIdle,             // nothing tried yet
  kFetchingCode,     // asking the login server for a QR code
  kWaitingForScan,   // the code is shown; nobody has scanned it yet
  kScanned,          // scanned on the phone, not yet confirmed
  kConfirmed,        // confirmed on the phone; the web client's start-up calls run
  kOnline,           // logged in to the message channel; a worker answers messages
  kReconnecting,     // the service dropped the session; logging in to the channel again
  kSessionEnded,     // the session is gone for good; a new scan is needed
  kCodeFetchFailed,  // no QR code came
  kExpired,          // the code expired before it was confirmed
  kNoAnswer,         // the login server gave no answer (or only unreadable ones)
  kRefused,          // the login server ended the login with a code of its own
  kCheckSigFailed,   // the check_sig step gave no ptwebqq
  kTokenFailed,      // getvfwebqq gave no vfwebqq
  kChannelFailed,    // channel login2 gave no session
};

// The status text of the status bar's first field for `phase` (local text).
std::string login_phase_text(LoginPhase phase);

// True while a start is under way (fetching, waiting, logging in).
bool login_in_progress(LoginPhase phase);

// True when the login failed or its session ended for good: only a new start goes on.
bool login_given_up(LoginPhase phase);

}  // namespace tarnwick
