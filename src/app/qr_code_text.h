#pragma once
// The login QR code in a terminal: what the service's picture holds (read with ZXing) and
// the same code drawn again as text (made with libqrencode), so that a phone can scan it
// from a terminal or a journal.

#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// The text of the QR code in PNG or JPEG bytes; "" when there is none to read.
std::string read_qr_code(std::string_view image_bytes);

// `text` as a QR code in lines of UTF-8 half-block characters, two rows of modules per line,
// with a quiet zone. Light modules are drawn as blocks, so it reads on the usual dark
// terminal. Empty when the text cannot be encoded.
std::vector<std::string> draw_qr_code(const std::string& text);

}  // namespace tarnwick
