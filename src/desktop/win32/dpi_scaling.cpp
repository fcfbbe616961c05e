#include "desktop/win32/dpi_scaling.hpp"

#include <cstdint>

namespace lockmere::desktop::win32 {

int scale_for_dpi(int logical, unsigned dpi) {
  if (dpi == 0) dpi = kLogicalDpi;
  // In 64 bits, so that no size and no dpi a monitor reports can overflow.
  const std::int64_t scaled = static_cast<std::int64_t>(logical) * dpi;
  const std::int64_t half = kLogicalDpi / 2;
  const std::int64_t rounded =
      scaled >= 0 ? (scaled + half) / kLogicalDpi : -((-scaled + half) / kLogicalDpi);
  return static_cast<int>(rounded);
}

PixelSize scale_for_dpi(PixelSize logical, unsigned dpi) {
  return {scale_for_dpi(logical.width, dpi), scale_for_dpi(logical.height, dpi)};
}

}  // namespace lockmere::desktop::win32
