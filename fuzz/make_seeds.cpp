// Writes a few small PNG and JPEG files of every colour layout the decoder meets, as the
// fuzzer's starting corpus: make_seeds <folder>.

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>

namespace {

// Returns true only when every byte was written and fclose also succeeded, so an error at the
// final flush is caught too.
bool write_file(const std::string& path, const void* data, std::size_t size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool ok = std::fwrite(data, 1, size, file) == size;
  return std::fclose(file) == 0 && ok;
}

// Fills width*height*channels bytes with a checkerboard of 3x3 cells and a different value per
// channel. At x=0, y=0 the cell is even, so channel c gets 255-30c (255, 225, 195, 165); odd cells
// get 40c+20 (20, 60, 100, 140).
std::vector<unsigned char> pattern(int width, int height, int channels) {
  std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * channels);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < channels; ++c) {
        pixels[(static_cast<std::size_t>(y) * width + x) * channels + c] =
            static_cast<unsigned char>(((x / 3) ^ (y / 3)) & 1 ? 40 * c + 20 : 255 - 30 * c);
      }
    }
  }
  return pixels;
}

// Uses libpng's simplified API, first asking for the encoded size and then encoding into a buffer
// of that size. `channels` must match the bytes per pixel that `format` implies, because pattern
// sizes its buffer from it.
bool png_seed(const std::string& path, int width, int height, png_uint_32 format, int channels) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = format;
  const std::vector<unsigned char> pixels = pattern(width, height, channels);
  png_alloc_size_t size = 0;
  if (!png_image_write_get_memory_size(image, size, 0, pixels.data(), 0, nullptr)) return false;
  std::vector<unsigned char> out(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr)) {
    return false;
  }
  return write_file(path, out.data(), size);
}

bool jpeg_seed(const std::string& path, int width, int height, J_COLOR_SPACE space, int channels,
               bool progressive) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr errors;
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // libjpeg allocates the output buffer itself and sets `buffer` and `size` when compression
  // finishes; the buffer is released with free after writing.
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = channels;
  cinfo.in_color_space = space;
  // jpeg_set_defaults reads in_color_space, so the colour space and component count must be set
  // before it.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 70, TRUE);
  if (progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<unsigned char> pixels = pattern(width, height, channels);
  while (cinfo.next_scanline < cinfo.image_height) {
    // Each row starts next_scanline*width*channels bytes into the pattern; one scanline is written
    // per call.
    JSAMPROW row = pixels.data() + static_cast<std::size_t>(cinfo.next_scanline) * width * channels;
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  const bool ok = write_file(path, buffer, size);
  std::free(buffer);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  // Every seed is tried even after one fails, and the exit status is 1 if any failed.
  bool ok = true;
  ok &= png_seed(folder + "/rgba.png", 9, 7, PNG_FORMAT_RGBA, 4);
  ok &= png_seed(folder + "/grey.png", 12, 5, PNG_FORMAT_GRAY, 1);
  // PNG_FORMAT_LINEAR_Y takes 16-bit samples, two bytes per pixel, so the pattern is made with 2
  // channels to give the right buffer size.
  ok &= png_seed(folder + "/grey16.png", 4, 4, PNG_FORMAT_LINEAR_Y, 2);
  ok &= png_seed(folder + "/rgb.png", 6, 6, PNG_FORMAT_RGB, 3);
  ok &= jpeg_seed(folder + "/baseline.jpg", 16, 10, JCS_RGB, 3, false);
  ok &= jpeg_seed(folder + "/progressive.jpg", 17, 9, JCS_RGB, 3, true);
  ok &= jpeg_seed(folder + "/grey.jpg", 8, 8, JCS_GRAYSCALE, 1, false);
  ok &= jpeg_seed(folder + "/cmyk.jpg", 8, 8, JCS_CMYK, 4, false);
  return ok ? 0 : 1;
}
