// The QR code in a terminal: read from the service's picture, drawn again as text that a
// scanner reads back to the same content.
#include "app/qr_code_text.h"

#include <ZXing/ReadBarcode.h>
#include <gtest/gtest.h>

#include "sim/qr_png.h"

namespace tarnwick {
namespace {

// The half-block drawing back to a picture, four pixels per module, and read by ZXing.
std::string scan_drawing(const std::vector<std::string>& lines) {
  static const std::string kFull = "\xE2\x96\x88", kUpper = "\xE2\x96\x80", kLower = "\xE2\x96\x84";
  std::vector<std::vector<bool>> light;  // rows of modules
  for (const std::string& line : lines) {
    std::vector<bool> top, bottom;
    for (std::size_t i = 0; i < line.size();) {
      if (line[i] == ' ') {
        top.push_back(false);
        bottom.push_back(false);
        ++i;
        continue;
      }
      const std::string glyph = line.substr(i, 3);
      EXPECT_TRUE(glyph == kFull || glyph == kUpper || glyph == kLower) << line;
      top.push_back(glyph != kLower);
      bottom.push_back(glyph != kUpper);
      i += 3;
    }
    light.push_back(top);
    light.push_back(bottom);
  }
  constexpr int kScale = 4;
  const int height = static_cast<int>(light.size()) * kScale;
  const int width = static_cast<int>(light.front().size()) * kScale;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width * height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      pixels[static_cast<std::size_t>(y * width + x)] =
          light[static_cast<std::size_t>(y / kScale)][static_cast<std::size_t>(x / kScale)] ? 255
                                                                                            : 0;
    }
  }
  const ZXing::Result result =
      ZXing::ReadBarcode(ZXing::ImageView(pixels.data(), width, height, ZXing::ImageFormat::Lum));
  return result.isValid() ? std::string(result.bytes().begin(), result.bytes().end()) : "";
}

TEST(QrCodeTextTest, ReadsTheServicesPictureAndDrawsACodeThatScansBack) {
  for (const std::string& text :
       {std::string("http://127.0.0.1:8080/sim/phone?login=0f066d5737dde200"),
        std::string("https://ssl.ptlogin2.qq.com/x?k=") + std::string(200, 'a')}) {
    SCOPED_TRACE(text);
    const sim::PngResult png = sim::make_qr_png(text);
    ASSERT_EQ(png.error, "");
    EXPECT_EQ(read_qr_code(png.bytes), text);

    const std::vector<std::string> drawing = draw_qr_code(text);
    ASSERT_FALSE(drawing.empty());
    EXPECT_EQ(scan_drawing(drawing), text);
  }
}

TEST(QrCodeTextTest, APictureWithoutACodeReadsAsNothing) {
  EXPECT_EQ(read_qr_code(""), "");
  EXPECT_EQ(read_qr_code("not an image"), "");
  // A valid PNG of a code, cut short.
  const sim::PngResult png = sim::make_qr_png("hello");
  ASSERT_EQ(png.error, "");
  EXPECT_EQ(read_qr_code(std::string_view(png.bytes).substr(0, png.bytes.size() / 2)), "");
}

}  // namespace
}  // namespace tarnwick
