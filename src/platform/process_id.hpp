#pragma once

namespace lockmere::platform {

// This process's number, as the system shows it (getpid, GetCurrentProcessId).
unsigned long process_id();

}  // namespace lockmere::platform
