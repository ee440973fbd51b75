#include "ui/image/image_decode.h"

#include <csetjmp>
#include <cstddef>
#include <cstdio>  // jpeglib.h needs FILE
#include <cstring>
#include <new>

#include <jpeglib.h>
#include <png.h>

namespace tarnwick {
namespace {

bool within_limits(std::int64_t width, std::int64_t height, const ImageLimits& limits) {
  return width > 0 && height > 0 && width <= limits.max_side && height <= limits.max_side &&
         width * height <= limits.max_pixels;
}

// --- PNG, through libpng's simplified API: it keeps its own setjmp error handling
// inside libpng and reports failure as a return value.

class PngImageHolder {
 public:
  PngImageHolder() {
    std::memset(&image_, 0, sizeof image_);
    image_.version = PNG_IMAGE_VERSION;
  }
  ~PngImageHolder() { png_image_free(&image_); }
  PngImageHolder(const PngImageHolder&) = delete;
  PngImageHolder& operator=(const PngImageHolder&) = delete;
  png_image* get() { return &image_; }

 private:
  png_image image_;
};

DecodedImage decode_png(std::string_view bytes, const ImageLimits& limits) {
  PngImageHolder holder;
  png_image* image = holder.get();
  if (!png_image_begin_read_from_memory(image, bytes.data(), bytes.size())) return {};
  if (!within_limits(image->width, image->height, limits)) return {};
  image->format = PNG_FORMAT_RGBA;
  DecodedImage out;
  out.rgba.resize(static_cast<std::size_t>(image->width) * image->height * 4);
  if (!png_image_finish_read(image, nullptr, out.rgba.data(), 0, nullptr)) return {};
  out.width = static_cast<int>(image->width);
  out.height = static_cast<int>(image->height);
  return out;
}

// --- JPEG, through libjpeg with an error manager that jumps back instead of exiting.

// A progressive file can hold thousands of tiny scans that each cost a pass over the
// whole coefficient buffer; real encoders write about ten.
constexpr int kMaxJpegScans = 256;

struct JpegErrors {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

[[noreturn]] void jpeg_fail(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->jump, 1);
}

// Warnings about corrupt data are not worth a line on stderr: the picture is simply damaged.
void jpeg_quiet_message(j_common_ptr, int) {}
void jpeg_quiet_output(j_common_ptr) {}

void jpeg_watch_scans(j_common_ptr cinfo) {
  if (!cinfo->is_decompressor) return;
  auto* dinfo = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (dinfo->input_scan_number > kMaxJpegScans) jpeg_fail(cinfo);
}

// Everything the decoder owns, created before setjmp so that a jump back leaves it intact
// for the destructor. jpeg_destroy_decompress does nothing on a zeroed struct.
struct JpegDecompressor {
  JpegDecompressor() {
    std::memset(&cinfo, 0, sizeof cinfo);
    std::memset(&errors, 0, sizeof errors);
    std::memset(&progress, 0, sizeof progress);
  }
  ~JpegDecompressor() { jpeg_destroy_decompress(&cinfo); }
  JpegDecompressor(const JpegDecompressor&) = delete;
  JpegDecompressor& operator=(const JpegDecompressor&) = delete;

  jpeg_decompress_struct cinfo;
  JpegErrors errors;
  jpeg_progress_mgr progress;
};

// CMYK as libjpeg hands it over; Adobe's files store the inks inverted.
void cmyk_to_rgba(std::vector<std::uint8_t>& pixels, bool inverted) {
  for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
    unsigned c = pixels[i], m = pixels[i + 1], y = pixels[i + 2], k = pixels[i + 3];
    if (!inverted) {
      c = 255 - c;
      m = 255 - m;
      y = 255 - y;
      k = 255 - k;
    }
    pixels[i] = static_cast<std::uint8_t>(c * k / 255);
    pixels[i + 1] = static_cast<std::uint8_t>(m * k / 255);
    pixels[i + 2] = static_cast<std::uint8_t>(y * k / 255);
    pixels[i + 3] = 255;
  }
}

// Fills `out`; false when libjpeg gave up or the image is beyond the limits. Only plain
// data lives in this frame besides the decoder, so the longjmp skips no destructor.
bool decode_jpeg_into(std::string_view bytes, const ImageLimits& limits, DecodedImage* out) {
  JpegDecompressor dec;
  dec.cinfo.err = jpeg_std_error(&dec.errors.pub);
  dec.errors.pub.error_exit = jpeg_fail;
  dec.errors.pub.emit_message = jpeg_quiet_message;
  dec.errors.pub.output_message = jpeg_quiet_output;
  dec.progress.progress_monitor = jpeg_watch_scans;
  if (setjmp(dec.errors.jump) != 0) return false;

  jpeg_create_decompress(&dec.cinfo);
  dec.cinfo.progress = &dec.progress;
  dec.cinfo.mem->max_memory_to_use = 256L * 1024 * 1024;
  jpeg_mem_src(&dec.cinfo, reinterpret_cast<const unsigned char*>(bytes.data()),
               static_cast<unsigned long>(bytes.size()));
  if (jpeg_read_header(&dec.cinfo, TRUE) != JPEG_HEADER_OK) return false;
  if (!within_limits(dec.cinfo.image_width, dec.cinfo.image_height, limits)) return false;

  const bool cmyk =
      dec.cinfo.jpeg_color_space == JCS_CMYK || dec.cinfo.jpeg_color_space == JCS_YCCK;
  dec.cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  if (!jpeg_start_decompress(&dec.cinfo)) return false;
  const JDIMENSION width = dec.cinfo.output_width;
  const JDIMENSION height = dec.cinfo.output_height;
  if (dec.cinfo.output_components != 4 || !within_limits(width, height, limits)) return false;

  out->rgba.resize(static_cast<std::size_t>(width) * height * 4);
  while (dec.cinfo.output_scanline < height) {
    JSAMPROW row =
        out->rgba.data() + static_cast<std::size_t>(dec.cinfo.output_scanline) * width * 4;
    // The memory source never suspends; a zero here would only loop forever.
    if (jpeg_read_scanlines(&dec.cinfo, &row, 1) != 1) return false;
  }
  if (cmyk) cmyk_to_rgba(out->rgba, dec.cinfo.saw_Adobe_marker);
  out->width = static_cast<int>(width);
  out->height = static_cast<int>(height);
  return true;
}

DecodedImage decode_jpeg(std::string_view bytes, const ImageLimits& limits) {
  DecodedImage out;
  if (!decode_jpeg_into(bytes, limits, &out)) return {};
  return out;
}

}  // namespace

ImageFormat sniff_image_format(std::string_view bytes) {
  static constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (bytes.size() >= sizeof kPngSignature &&
      std::memcmp(bytes.data(), kPngSignature, sizeof kPngSignature) == 0) {
    return ImageFormat::kPng;
  }
  if (bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xD8 &&
      static_cast<unsigned char>(bytes[2]) == 0xFF) {
    return ImageFormat::kJpeg;
  }
  return ImageFormat::kUnknown;
}

DecodedImage decode_image(std::string_view bytes, const ImageLimits& limits) {
  try {
    switch (sniff_image_format(bytes)) {
      case ImageFormat::kPng:
        return decode_png(bytes, limits);
      case ImageFormat::kJpeg:
        return decode_jpeg(bytes, limits);
      case ImageFormat::kUnknown:
        break;
    }
  } catch (const std::bad_alloc&) {
    // Within the limits this takes a machine already out of memory; no picture then.
  }
  return {};
}

}  // namespace tarnwick
