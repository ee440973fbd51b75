#pragma once
// The login QR code as a PNG image (libqrencode for the modules, libpng for the file).

#include <string>

namespace tarnwick::sim {

struct PngResult {
  std::string bytes;  // the PNG file
  std::string error;  // empty on success
};

// A grayscale PNG of `text` as a QR code, `scale` pixels per module with a four-module
// quiet zone.
PngResult make_qr_png(const std::string& text, int scale = 4);

}  // namespace tarnwick::sim
