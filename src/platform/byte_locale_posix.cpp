/*
 * The constructor makes a fresh "C" locale the thread's own; the destructor puts the remembered
 * one back before freeing it, because a locale still in use must not be freed.
 */
#include <locale.h>

#include "platform/byte_locale.hpp"

namespace lockmere::platform {

struct ByteLocaleScope::Previous {
  locale_t own{};
  locale_t before{};
};

ByteLocaleScope::ByteLocaleScope() {
  const locale_t own = ::newlocale(LC_ALL_MASK, "C", locale_t{});
  if (own == locale_t{}) return;
  previous_ = std::make_unique<Previous>();
  previous_->own = own;
  previous_->before = ::uselocale(own);
}

ByteLocaleScope::~ByteLocaleScope() {
  if (!previous_) return;
  ::uselocale(previous_->before);
  ::freelocale(previous_->own);
}

}  // namespace lockmere::platform
