// The picture box's decoder against images that Qt's own encoders wrote, and against bytes
// that hold no image or a damaged one.

#include "ui/image/image_decode.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <string>

namespace tarnwick {
namespace {

std::string encode(const QImage& image, const char* format, int quality = -1,
                   bool progressive = false) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  writer.setQuality(quality);
  writer.setProgressiveScanWrite(progressive);
  EXPECT_TRUE(writer.write(image)) << writer.errorString().toStdString();
  return bytes.toStdString();
}

// Four quadrants in distinct colours, the bottom right one half transparent.
QImage quadrants(int width, int height) {
  QImage image(width, height, QImage::Format_RGBA8888);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const bool right = x >= width / 2;
      const bool bottom = y >= height / 2;
      QColor colour = !right && !bottom  ? QColor(255, 0, 0)
                      : right && !bottom ? QColor(0, 255, 0)
                      : !right           ? QColor(0, 0, 255)
                                         : QColor(255, 255, 0, 128);
      image.setPixelColor(x, y, colour);
    }
  }
  return image;
}

QColor pixel(const DecodedImage& image, int x, int y) {
  const std::size_t at = (static_cast<std::size_t>(y) * image.width + x) * 4;
  return QColor(image.rgba[at], image.rgba[at + 1], image.rgba[at + 2], image.rgba[at + 3]);
}

// Colours survive lossy coding within this distance per channel.
void expect_near(const QColor& got, const QColor& want, int tolerance, const char* where) {
  EXPECT_NEAR(got.red(), want.red(), tolerance) << where;
  EXPECT_NEAR(got.green(), want.green(), tolerance) << where;
  EXPECT_NEAR(got.blue(), want.blue(), tolerance) << where;
  EXPECT_NEAR(got.alpha(), want.alpha(), tolerance) << where;
}

TEST(ImageDecode, PngKeepsEveryPixelAndItsAlpha) {
  const QImage source = quadrants(33, 20);
  const DecodedImage image = decode_image(encode(source, "png"));
  ASSERT_EQ(image.width, 33);
  ASSERT_EQ(image.height, 20);
  ASSERT_EQ(image.rgba.size(), 33u * 20u * 4u);
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 33; ++x) {
      ASSERT_EQ(pixel(image, x, y), source.pixelColor(x, y)) << x << "," << y;
    }
  }
}

TEST(ImageDecode, PngColourFormatsComeOutAsRgba) {
  // A QR code image is typically 1-bit grey or a small palette.
  QImage mono(16, 16, QImage::Format_Mono);
  mono.fill(1);
  for (int i = 0; i < 16; ++i) mono.setPixel(i, i, 0);
  QImage grey = quadrants(16, 16).convertToFormat(QImage::Format_Grayscale8);
  QImage palette = quadrants(16, 16).convertToFormat(QImage::Format_Indexed8);

  for (const QImage& source : {mono, grey, palette}) {
    const DecodedImage image = decode_image(encode(source, "png"));
    ASSERT_EQ(image.width, 16);
    ASSERT_EQ(image.height, 16);
    for (int y = 0; y < 16; y += 5) {
      for (int x = 0; x < 16; x += 3) {
        expect_near(pixel(image, x, y), source.pixelColor(x, y), 0, "pixel");
      }
    }
  }
}

TEST(ImageDecode, JpegBaselineAndProgressiveDecodeToTheirColours) {
  const QImage source = quadrants(64, 48).convertToFormat(QImage::Format_RGB32);
  for (bool progressive : {false, true}) {
    const DecodedImage image = decode_image(encode(source, "jpeg", 95, progressive));
    ASSERT_EQ(image.width, 64) << progressive;
    ASSERT_EQ(image.height, 48);
    // Away from the quadrant edges, where JPEG blurs.
    expect_near(pixel(image, 8, 8), QColor(255, 0, 0), 8, "top left");
    expect_near(pixel(image, 56, 8), QColor(0, 255, 0), 8, "top right");
    expect_near(pixel(image, 8, 40), QColor(0, 0, 255), 8, "bottom left");
  }
  const QImage grey = source.convertToFormat(QImage::Format_Grayscale8);
  const DecodedImage image = decode_image(encode(grey, "jpeg", 95));
  ASSERT_FALSE(image.empty());
  expect_near(pixel(image, 8, 8), grey.pixelColor(8, 8), 8, "grey");
}

TEST(ImageDecode, BytesThatHoldNoImageGiveNothing) {
  const std::string png = encode(quadrants(8, 8), "png");
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"text", "<html>no picture here</html>"},
      {"png signature only", png.substr(0, 8)},
      {"jpeg start only", std::string("\xFF\xD8\xFF", 3)},
      {"gif", "GIF89a\x01\x00\x01\x00"},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(decode_image(c.bytes).empty()) << c.name;
    EXPECT_TRUE(decode_image(c.bytes).rgba.empty()) << c.name;
  }
}

TEST(ImageDecode, EveryCutOfAFileIsSafe) {
  // Each prefix is a file cut off by a dropped connection. PNG needs all of its image data
  // (only the closing 12-byte IEND chunk may be missing); a cut JPEG may come out partly
  // grey. Neither may crash (the sanitizer run watches) or report a
  // size that its pixels do not fill.
  const QImage source = quadrants(40, 30).convertToFormat(QImage::Format_RGB32);
  for (const char* format : {"png", "jpeg"}) {
    const std::string whole = encode(source, format, 80);
    for (std::size_t cut = 0; cut < whole.size(); cut += 7) {
      const DecodedImage image = decode_image(whole.substr(0, cut));
      if (!image.empty()) {
        ASSERT_EQ(image.rgba.size(), static_cast<std::size_t>(image.width) * image.height * 4);
      }
      if (std::string(format) == "png" && cut < whole.size() - 12) {
        EXPECT_TRUE(image.empty()) << "png cut at " << cut;
      }
    }
  }
}

TEST(ImageDecode, DamagedBytesInsideAFileAreSafe) {
  const QImage source = quadrants(40, 30).convertToFormat(QImage::Format_RGB32);
  for (const char* format : {"png", "jpeg"}) {
    const std::string whole = encode(source, format, 80);
    for (std::size_t at = 8; at < whole.size(); at += 5) {
      std::string damaged = whole;
      damaged[at] = static_cast<char>(damaged[at] ^ 0x5A);
      const DecodedImage image = decode_image(damaged);
      if (!image.empty()) {
        ASSERT_EQ(image.rgba.size(), static_cast<std::size_t>(image.width) * image.height * 4);
      }
    }
  }
}

TEST(ImageDecode, ImagesBeyondTheLimitsAreRefusedBeforeDecoding) {
  ImageLimits small;
  small.max_side = 32;
  small.max_pixels = 32 * 20;
  const struct {
    int width, height;
    bool fits;
  } cases[] = {{32, 20, true}, {33, 10, false}, {10, 33, false}, {32, 21, false}};
  for (const auto& c : cases) {
    const QImage source = quadrants(c.width, c.height);
    for (const char* format : {"png", "jpeg"}) {
      const DecodedImage image = decode_image(encode(source, format), small);
      EXPECT_EQ(!image.empty(), c.fits) << format << " " << c.width << "x" << c.height;
    }
  }
}

TEST(ImageDecode, HugeDeclaredPngSizeDoesNotAllocate) {
  // A valid header that claims 60000 x 60000 pixels, followed by nothing: the default limits
  // refuse it from the header alone.
  std::string png = encode(quadrants(2, 2), "png");
  // IHDR width and height are bytes 16..23, followed by the chunk's CRC, which libpng checks;
  // patch the CRC too.
  auto put32 = [&png](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) png[at + i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
  };
  put32(16, 60000);
  put32(20, 60000);
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 12; i < 29; ++i) {
    crc ^= static_cast<unsigned char>(png[i]);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  put32(29, crc ^ 0xFFFFFFFFu);
  EXPECT_TRUE(decode_image(png).empty());
}

}  // namespace
}  // namespace tarnwick
