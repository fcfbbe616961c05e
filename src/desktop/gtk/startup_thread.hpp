#pragma once

#include <cstddef>

#include "common/result.hpp"

namespace lockmere::desktop {

// Runs `work(data)` on a new thread with a stack of exactly `stack_size` bytes and waits
// for it. Fails, without running `work`, when no such thread can be created.
Status run_with_stack(std::size_t stack_size, void (*work)(void*), void* data);

}  // namespace lockmere::desktop
