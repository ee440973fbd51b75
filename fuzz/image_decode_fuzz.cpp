// libFuzzer target: any bytes handed to the picture box's decoder. It must return either an
// empty image or one whose pixels fill the size it reports, and never crash, hang or leak.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ui/image/image_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tarnwick::ImageLimits limits;
  // Small enough that the fuzzer's memory limit is never the reason a run stops.
  limits.max_side = 2048;
  limits.max_pixels = 1 << 20;
  const tarnwick::DecodedImage image =
      tarnwick::decode_image(std::string_view(reinterpret_cast<const char*>(data), size), limits);
  if (!image.empty()) {
    const std::size_t expected = static_cast<std::size_t>(image.width) * image.height * 4;
    if (image.rgba.size() != expected || image.width > limits.max_side ||
        image.height > limits.max_side) {
      std::abort();
    }
  } else if (!image.rgba.empty() && image.width == 0) {
    std::abort();
  }
  return 0;
}
