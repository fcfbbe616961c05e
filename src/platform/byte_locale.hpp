#pragma once

// While it lives, the calling thread uses the "C" locale, under which libarchive hands
// archive paths on as the bytes stored instead of converting them to the locale's
// character set (and, in a UTF-8 locale, normalising them). POSIX switches the thread's
// locale (uselocale); Windows gives the thread a locale of its own and sets it to "C",
// which libarchive there also reads as "no conversion". Other threads are not affected.

#include <memory>

namespace lockmere::platform {

class ByteLocaleScope {
 public:
  ByteLocaleScope();
  ~ByteLocaleScope();
  ByteLocaleScope(const ByteLocaleScope&) = delete;
  ByteLocaleScope& operator=(const ByteLocaleScope&) = delete;

 private:
  struct Previous;
  std::unique_ptr<Previous> previous_;
};

}  // namespace lockmere::platform
