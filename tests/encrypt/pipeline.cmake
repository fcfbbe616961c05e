# Archive, walks, output naming and the encrypt pipeline, linked straight to the library.
# All of them run on Windows (under Wine) too.
lockmere_add_test(encrypt_archive_round_trip_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/archive_round_trip_test.cpp
  LIBS lockmere_encrypt lockmere_decrypt lockmere_test_support)
lockmere_add_test(encrypt_tar_file_data_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tar_file_data_test.cpp
  LIBS lockmere_encrypt lockmere_test_support)
lockmere_add_test(encrypt_output_naming_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/output_naming_test.cpp
  LIBS lockmere_encrypt lockmere_test_support)
lockmere_add_test(encrypt_pipeline_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/encrypt_pipeline_test.cpp
  LIBS lockmere_encrypt lockmere_test_support LibArchive::LibArchive)
# The archive inside a container against the writer's own stream and a fixed one.
lockmere_add_test(encrypt_archive_stream_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/archive_stream_test.cpp
  LIBS lockmere_encrypt lockmere_test_support LibArchive::LibArchive)
lockmere_add_test(encrypt_tar_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tar_header_test.cpp
  LIBS lockmere_encrypt lockmere_test_support)
lockmere_add_test(encrypt_walks_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/selection_walks_test.cpp
  LIBS lockmere_encrypt lockmere_test_support)
# Whole commands through lockmere-cmd, each run calibrating scrypt for real.
lockmere_add_test(encrypt_command_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/encrypt_cmd_test.cpp
  LIBS lockmere_encrypt lockmere_test_support LibArchive::LibArchive
  LABELS no-asan)
