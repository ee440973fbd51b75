/*
 * Wraps one iconv descriptor opened by the constructor; the failed-open value (iconv_t)-1 is
 * skipped by close and reset, so only a valid descriptor is ever closed.
 */
#include "text/iconv_converter.h"

#include <utility>

namespace tarnwick {

IconvConverter::IconvConverter(const char* to_code, const char* from_code)
    : cd_(iconv_open(to_code, from_code)) {}

IconvConverter::~IconvConverter() {
  if (valid()) iconv_close(cd_);
}

// The source is left invalid, so its destructor closes nothing.
IconvConverter::IconvConverter(IconvConverter&& other) noexcept
    : cd_(std::exchange(other.cd_, invalid())) {}

IconvConverter& IconvConverter::operator=(IconvConverter&& other) noexcept {
  if (this != &other) {
    if (valid()) iconv_close(cd_);
    cd_ = std::exchange(other.cd_, invalid());
  }
  return *this;
}

void IconvConverter::reset() const {
  if (valid()) iconv(cd_, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace tarnwick
