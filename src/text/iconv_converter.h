#pragma once
// A move-only holder of one iconv conversion descriptor.

#include <iconv.h>

namespace tarnwick {

class IconvConverter {
 public:
  IconvConverter(const char* to_code, const char* from_code);
  ~IconvConverter();
  IconvConverter(IconvConverter&& other) noexcept;
  IconvConverter& operator=(IconvConverter&& other) noexcept;
  IconvConverter(const IconvConverter&) = delete;
  IconvConverter& operator=(const IconvConverter&) = delete;

  // False when the system lacks one of the two code pages.
  bool valid() const { return cd_ != invalid(); }
  iconv_t get() const { return cd_; }
  // Back to the initial shift state, so one conversion's error never leaks into the next.
  void reset() const;

 private:
  static iconv_t invalid() { return reinterpret_cast<iconv_t>(-1); }
  iconv_t cd_;
};

}  // namespace tarnwick
