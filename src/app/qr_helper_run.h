#pragma once
// The login QR code read by the helper program tarnwick-qr in a process of its own (see
// qr_helper_main.cpp): the bot's process keeps no picture decoder or barcode reader.

#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

inline constexpr char kQrHelperName[] = "tarnwick-qr";

struct QrReading {
  std::string content;  // "" when none was read
  std::vector<std::string> drawing;
  // Why nothing could be read, when the helper did not run to its end ("" when it did).
  std::string problem;
};

// Runs `helper` on `picture` and waits at most `timeout_ms` for it; a helper that takes longer
// is killed.
QrReading read_qr_in_helper(const std::string& helper, std::string_view picture,
                            int timeout_ms = 5000);

// The helper's output, as read_qr_in_helper takes it apart; empty content when it is not
// whole.
QrReading parse_qr_helper_output(std::string_view output);

}  // namespace tarnwick
