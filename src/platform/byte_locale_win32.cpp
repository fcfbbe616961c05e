/*
 * Gives the thread its own locale before reading and changing it, then undoes both steps in
 * reverse order, so the name is restored while the setting is still per-thread.
 */
#include <locale.h>

#include <string>

#include "platform/byte_locale.hpp"

namespace lockmere::platform {

struct ByteLocaleScope::Previous {
  int thread_setting = 0;
  std::string locale;
};

ByteLocaleScope::ByteLocaleScope() {
  const int setting = _configthreadlocale(_ENABLE_PER_THREAD_LOCALE);
  if (setting == -1) return;
  const char* current = ::setlocale(LC_ALL, nullptr);
  previous_ = std::make_unique<Previous>();
  previous_->thread_setting = setting;
  // Copied, because a later setlocale call may overwrite the string this one returned.
  previous_->locale = current != nullptr ? current : "C";
  ::setlocale(LC_ALL, "C");
}

ByteLocaleScope::~ByteLocaleScope() {
  if (!previous_) return;
  ::setlocale(LC_ALL, previous_->locale.c_str());
  _configthreadlocale(previous_->thread_setting);
}

}  // namespace lockmere::platform
