#pragma once
// Decodes the image file bytes that the picture box shows (PNG or JPEG) into RGBA pixels.
// No Qt here, so the fuzz target can build this file alone. Bytes that hold no image,
// truncated or hostile files and images beyond the size limits give an empty result;
// nothing here aborts or throws.

#include <cstdint>
#include <string_view>
#include <vector>

namespace tarnwick {

struct DecodedImage {
  int width = 0;
  int height = 0;
  // width * height * 4 bytes, row after row, R G B A.
  std::vector<std::uint8_t> rgba;

  bool empty() const { return width <= 0 || height <= 0; }
};

struct ImageLimits {
  // A QR code needs a few hundred pixels a side; these bound the memory a file can make us
  // allocate (64 MiB of pixels at most).
  int max_side = 8192;
  std::int64_t max_pixels = std::int64_t{4096} * 4096;
};

enum class ImageFormat { kUnknown, kPng, kJpeg };

// By the file's signature.
ImageFormat sniff_image_format(std::string_view bytes);

// The decoded image, or an empty one when the bytes hold no image we can decode within the
// limits.
DecodedImage decode_image(std::string_view bytes, const ImageLimits& limits = {});

}  // namespace tarnwick
