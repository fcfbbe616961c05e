#pragma once

// The window's sizes are set in logical pixels (96 per inch) and scaled to the pixels of
// the monitor the window is on.

namespace lockmere::desktop::win32 {

struct PixelSize {
  int width = 0;
  int height = 0;
  friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

inline constexpr unsigned kLogicalDpi = 96;
inline constexpr PixelSize kInitialClientSize{1040, 720};
inline constexpr PixelSize kMinimumClientSize{820, 620};

// `logical` pixels at `dpi`, rounded to the nearest pixel (halves up). A dpi of 0 (a
// failed query) counts as 96.
int scale_for_dpi(int logical, unsigned dpi);
PixelSize scale_for_dpi(PixelSize logical, unsigned dpi);

}  // namespace lockmere::desktop::win32
