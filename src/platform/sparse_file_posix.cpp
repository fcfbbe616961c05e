#include "platform/sparse_file.hpp"

namespace lockmere::platform {

// A range never written reads as zeros and, on the file systems that have holes, takes
// no space: there is nothing to mark.
Status mark_file_sparse(int) {
  return {};
}

}  // namespace lockmere::platform
