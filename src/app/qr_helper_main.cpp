// tarnwick-qr: reads a login QR picture (PNG or JPEG) on standard input and writes what the
// code holds and the code drawn as text. The program without a window runs it for every new
// code, so that the picture decoder and the barcode reader never load into the bot's own
// process: they cost it memory for the rest of its run, and a picture that crashes or hangs
// them ends only this helper.
//
// Output: the content's length in bytes on a line, the content, a newline, then one line per
// row of the drawing. Exit code 0; 1 when the picture holds no code; 2 when it is too large.

#include <cstdio>
#include <string>
#include <vector>

#include "app/qr_code_text.h"

namespace {

// A login code's picture is a few kilobytes; anything past this is not one.
constexpr std::size_t kMaxPictureBytes = 8u << 20;

}  // namespace

int main() {
  std::string picture;
  char buffer[65536];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, stdin)) > 0;) {
    picture.append(buffer, got);
    if (picture.size() > kMaxPictureBytes) return 2;
  }
  const std::string content = tarnwick::read_qr_code(picture);
  if (content.empty()) return 1;
  std::printf("%zu\n", content.size());
  std::fwrite(content.data(), 1, content.size(), stdout);
  std::fputc('\n', stdout);
  for (const std::string& line : tarnwick::draw_qr_code(content)) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
  }
  return std::fflush(stdout) == 0 ? 0 : 2;
}
