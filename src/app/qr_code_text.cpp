#include "app/qr_code_text.h"

#include <ZXing/ReadBarcode.h>
#include <qrencode.h>

#include <memory>

#include "ui/image/image_decode.h"

namespace tarnwick {

namespace {

struct QrFree {
  void operator()(QRcode* code) const { QRcode_free(code); }
};

// Modules of light border around the code; scanners want some, four is the standard's.
constexpr int kQuietZone = 2;

}  // namespace

std::string read_qr_code(std::string_view image_bytes) {
  const DecodedImage image = decode_image(image_bytes);
  if (image.empty()) return {};
  // R G B A bytes read as RGBX: the alpha byte is skipped.
  const ZXing::ImageView view(image.rgba.data(), image.width, image.height,
                              ZXing::ImageFormat::RGBX);
  ZXing::DecodeHints hints;
  hints.setFormats(ZXing::BarcodeFormat::QRCode);
  const ZXing::Result result = ZXing::ReadBarcode(view, hints);
  if (!result.isValid()) return {};
  const ZXing::ByteArray& bytes = result.bytes();
  return std::string(bytes.begin(), bytes.end());
}

std::vector<std::string> draw_qr_code(const std::string& text) {
  std::unique_ptr<QRcode, QrFree> code(QRcode_encodeString8bit(text.c_str(), 0, QR_ECLEVEL_L));
  if (!code || code->width <= 0) return {};
  const int width = code->width;
  const int side = width + 2 * kQuietZone;
  // Light module: true. Outside the code is the quiet zone, light.
  auto light = [&](int x, int y) {
    x -= kQuietZone;
    y -= kQuietZone;
    if (x < 0 || y < 0 || x >= width || y >= width) return true;
    return (code->data[y * width + x] & 1) == 0;
  };
  static constexpr const char* kFull = "\xE2\x96\x88";   // both light
  static constexpr const char* kUpper = "\xE2\x96\x80";  // upper light
  static constexpr const char* kLower = "\xE2\x96\x84";  // lower light
  std::vector<std::string> lines;
  for (int y = 0; y < side; y += 2) {
    std::string line;
    for (int x = 0; x < side; ++x) {
      const bool top = light(x, y);
      const bool bottom = y + 1 < side ? light(x, y + 1) : true;
      line += top && bottom ? kFull : top ? kUpper : bottom ? kLower : " ";
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace tarnwick
