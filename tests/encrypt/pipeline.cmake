# Archive, walks, output naming and the encrypt pipeline, linked straight to the library.
lockmere_add_test(encrypt_tar_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tar_header_test.cpp
  LIBS lockmere_encrypt lockmere_test_support)
