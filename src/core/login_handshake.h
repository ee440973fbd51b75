#pragma once
// The QR code login: the code's image, then the wait for the phone's confirmation and the
// web client's start-up calls that fill LoginState.

#include "core/bot_context.h"

namespace tarnwick {

// The login server's QR code image (its response also sets the qrsig cookie in the login
// jar); empty bytes when the request fails.
Bytes fetch_qr_image(BotContext& ctx);

// Waits for the code to be scanned and confirmed, showing the progress on the status bar,
// then completes the login. True when the login is usable (vfwebqq known). False when the
// code expired (or the wait passed its limit), the login server gave no answer, the
// check_sig link points off the service's hosts, or vfwebqq stayed empty.
bool qr_login(BotContext& ctx);

}  // namespace tarnwick
