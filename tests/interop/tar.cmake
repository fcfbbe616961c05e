# Our containers against real peers: the `age` command opens them, GNU tar and bsdtar read
# the archive inside.
lockmere_add_test(tar_interop_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tar_interop_test.cpp
  LIBS lockmere_encrypt lockmere_test_pty lockmere_test_support LibArchive::LibArchive
  LABELS no-asan)
