# Containers made by the peers (GNU tar piped into `age -p`) restore with ours, and the
# result equals what GNU tar extracts from the same archive.
lockmere_add_test(restore_interop_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/restore_peer_test.cpp
  LIBS lockmere_test_pty lockmere_test_support
  LABELS no-asan)

# Hostile containers sealed by the `age` command, refused or restored by lockmere-cmd.
lockmere_add_test(hostile_containers_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/hostile_containers_test.cpp
  LIBS lockmere_test_pty lockmere_test_support lockmere_decrypt
  LABELS no-asan)
