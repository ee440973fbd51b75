/*
 * Turns a text into a grayscale PNG QR code. libqrencode produces the module grid, which is scaled
 * into a white pixel buffer with a four-module border. libpng then writes that buffer into a
 * string through a custom write callback. Failure at any stage ends with an empty byte string and
 * a non-empty error.
 */
#include "sim/qr_png.h"

#include <png.h>
#include <qrencode.h>

#include <csetjmp>
#include <memory>
#include <vector>

namespace tarnwick::sim {
namespace {

struct QrFree {
  void operator()(QRcode* code) const { QRcode_free(code); }
};

// Owns a libpng write struct and its info struct.
class PngWriter {
 public:
  PngWriter() {
    png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png_) info_ = png_create_info_struct(png_);
  }
  ~PngWriter() {
    // Frees the info struct along with the write struct only when it was created.
    if (png_) png_destroy_write_struct(&png_, info_ ? &info_ : nullptr);
  }
  PngWriter(const PngWriter&) = delete;
  PngWriter& operator=(const PngWriter&) = delete;
  bool ok() const { return png_ && info_; }
  png_structp png() const { return png_; }
  png_infop info() const { return info_; }

 private:
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

void append_bytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::string*>(png_get_io_ptr(png));
  out->append(reinterpret_cast<const char*>(data), length);
}

void no_flush(png_structp) {}

// Kept free of objects with destructors: libpng reports errors by longjmp to here.
bool write_png(PngWriter& writer, std::string* out, std::vector<png_bytep>& rows,
               png_uint_32 size) {
  // The longjmp from a libpng error returns here with a non-zero value. This function therefore
  // holds no objects whose destructors would be skipped.
  if (setjmp(png_jmpbuf(writer.png()))) return false;
  png_set_write_fn(writer.png(), out, append_bytes, no_flush);
  png_set_IHDR(writer.png(), writer.info(), size, size, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(writer.png(), writer.info());
  png_write_image(writer.png(), rows.data());
  png_write_end(writer.png(), nullptr);
  return true;
}

}  // namespace

PngResult make_qr_png(const std::string& text, int scale) {
  PngResult result;
  // Version 0 lets libqrencode choose the smallest version that fits the text at error-correction
  // level M.
  std::unique_ptr<QRcode, QrFree> code(QRcode_encodeString8bit(text.c_str(), 0, QR_ECLEVEL_M));
  if (!code) {
    result.error = "QR encoding failed";
    return result;
  }
  const int margin = 4;
  const int modules = code->width;
  // Example: a 25-module code with scale 4 gives (25 + 8) * 4 = 132 pixels a side.
  const int size = (modules + 2 * margin) * scale;
  std::vector<unsigned char> pixels(static_cast<std::size_t>(size) * size, 255);
  for (int y = 0; y < modules; ++y) {
    for (int x = 0; x < modules; ++x) {
      // In libqrencode's output, the low bit of each module byte marks a dark module; all other
      // bits are ignored here.
      if (!(code->data[y * modules + x] & 1)) continue;
      for (int dy = 0; dy < scale; ++dy) {
        unsigned char* row = &pixels[static_cast<std::size_t>((y + margin) * scale + dy) * size];
        for (int dx = 0; dx < scale; ++dx) row[(x + margin) * scale + dx] = 0;
      }
    }
  }
  std::vector<png_bytep> rows(static_cast<std::size_t>(size));
  for (int y = 0; y < size; ++y) rows[y] = &pixels[static_cast<std::size_t>(y) * size];

  PngWriter writer;
  if (!writer.ok()) {
    result.error = "libpng could not start";
    return result;
  }
  if (!write_png(writer, &result.bytes, rows, static_cast<png_uint_32>(size))) {
    // Drops whatever libpng appended before it failed.
    result.bytes.clear();
    result.error = "PNG encoding failed";
  }
  return result;
}

}  // namespace tarnwick::sim
