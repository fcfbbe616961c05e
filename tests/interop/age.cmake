# Pseudo-terminal runner for peers that read secrets from their terminal (shared).
add_library(lockmere_test_pty STATIC age_pty.cpp)
target_include_directories(lockmere_test_pty PUBLIC ${PROJECT_SOURCE_DIR}/tests)
lockmere_warnings(lockmere_test_pty)

# The age codec against the `age` command.
lockmere_add_test(age_interop_tests
  SOURCES age_interop_test.cpp ${PROJECT_SOURCE_DIR}/tests/support/temp_dir.cpp
  LIBS lockmere_test_pty lockmere_age
  LABELS no-asan)

# The runner itself (cheap enough for the sanitizer build too).
lockmere_add_test(age_pty_tests
  SOURCES age_pty_test.cpp ${PROJECT_SOURCE_DIR}/tests/support/temp_dir.cpp
  LIBS lockmere_test_pty)
