# age codec: shared vectors, round trips and malformed headers.
find_package(ZLIB REQUIRED)
lockmere_add_test(age_codec_tests
  SOURCES age_vectors_test.cpp age_roundtrip_test.cpp age_calibrate_test.cpp
  LIBS lockmere_encrypt ZLIB::ZLIB)

# Progress events and the size and duration texts.
lockmere_add_test(progress_tests
  SOURCES progress_test.cpp
  LIBS lockmere_encrypt)

# The container file's background writer and the background key derivation.
lockmere_add_test(encrypt_background_tests
  SOURCES background_work_test.cpp
  LIBS lockmere_encrypt lockmere_test_support)
