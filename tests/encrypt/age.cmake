# Progress events and the size and duration texts.
lockmere_add_test(progress_tests
  SOURCES progress_test.cpp
  LIBS lockmere_encrypt)

# The container file's background writer.
lockmere_add_test(encrypt_background_tests
  SOURCES background_work_test.cpp
  LIBS lockmere_encrypt lockmere_test_support)
