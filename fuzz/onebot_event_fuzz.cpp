// libFuzzer target: any bytes as a frame from a OneBot implementation. The reader must give
// a kind and never crash, hang or leak; a private message's row text holds at least its
// keyword's bytes, and the string form's reader must take the same bytes too.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "onebot/event_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  tarnwick::onebot::Frame frame = tarnwick::onebot::read_frame(bytes);
  if (frame.kind == tarnwick::onebot::FrameKind::kPrivateMessage) {
    const auto& text = frame.message.text;
    if (text.shown_text().size() < text.keyword.size() || frame.message.user_id == 0) std::abort();
  }
  tarnwick::onebot::MessageText text =
      tarnwick::onebot::message_text(tarnwick::onebot::read_cq_string(bytes));
  if (text.shown_text().size() < text.keyword.size()) std::abort();
  return 0;
}
