#pragma once
// The QR code login: the code's image, then the wait for the phone's confirmation and the
// web client's start-up calls that fill LoginState. Runs on a thread of its own (never the
// window's); every request is bounded by the configured time of a login step, and the phase
// it reaches is shown through set_login_phase (web_client_status.h).

#include "core/web_client.h"

namespace tarnwick {

// The login server's QR code image (its response also sets the qrsig cookie in the login
// jar); empty bytes when the request fails.
Bytes fetch_qr_image(WebClient& web);

// Whether `bytes` start like an image file the picture box can show (PNG or JPEG).
bool looks_like_image_file(const Bytes& bytes);

// Waits for the code to be scanned and confirmed, showing the progress on the status bar,
// then completes the login. True only when the channel login succeeded (phase kOnline). False,
// with the phase that says why, when the code expired (or the wait passed its limit), the
// login server gave no usable answer or ended the login with a code of its own, check_sig
// gave no ptwebqq (or its link points off the service's hosts), getvfwebqq gave no vfwebqq,
// or login2 gave no session; also when the context stops its workers.
bool qr_login(WebClient& web);

// Channel login2 with the ptwebqq and the cookies the program holds, no new scan: on success
// stores psessionid and uin and returns true; otherwise leaves the fields as they were.
bool channel_login(WebClient& web);

}  // namespace tarnwick
