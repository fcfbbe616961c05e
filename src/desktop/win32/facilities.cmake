# The Windows shell's facilities that need no web view: the system's open and save dialogs,
# one instance per session with the hand-over of a later start's files, capture exclusion,
# and reading the paths of files dropped on the page. lockmere.exe and the tests link
# lockmere_win32_facilities. Included once, from the top level, on Windows only; including
# it again (from the window's own list) does nothing.
include_guard(GLOBAL)

set(LOCKMERE_WIN32_FACILITIES_DIR ${CMAKE_CURRENT_LIST_DIR})
add_library(lockmere_win32_facilities STATIC
  ${LOCKMERE_WIN32_FACILITIES_DIR}/capture_exclusion.cpp
  ${LOCKMERE_WIN32_FACILITIES_DIR}/com_apartment.cpp
  ${LOCKMERE_WIN32_FACILITIES_DIR}/file_dialogs.cpp
  ${LOCKMERE_WIN32_FACILITIES_DIR}/handover_message.cpp
  ${LOCKMERE_WIN32_FACILITIES_DIR}/launch_arguments.cpp
  ${LOCKMERE_WIN32_FACILITIES_DIR}/single_instance.cpp
)
target_include_directories(lockmere_win32_facilities PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(lockmere_win32_facilities PUBLIC
  lockmere_common lockmere_platform nlohmann_json::nlohmann_json
  user32 ole32 shell32 uuid advapi32)
lockmere_warnings(lockmere_win32_facilities)

# Reading dropped files needs the WebView2 SDK's headers (fetched into the cache beside the
# other Windows libraries). The top level may have found them already; without them the
# rest still builds.
if(NOT LOCKMERE_WEBVIEW2_INCLUDE_DIR AND LOCKMERE_WINDOWS_DEPS)
  get_filename_component(deps_cache "${LOCKMERE_WINDOWS_DEPS}" DIRECTORY)
  file(GLOB webview2_headers "${deps_cache}/webview2-*/include/WebView2.h")
  if(webview2_headers)
    list(SORT webview2_headers COMPARE NATURAL ORDER DESCENDING)
    list(GET webview2_headers 0 webview2_header)
    get_filename_component(found_dir "${webview2_header}" DIRECTORY)
    set(LOCKMERE_WEBVIEW2_INCLUDE_DIR "${found_dir}" CACHE PATH "The WebView2 SDK's include folder")
  endif()
endif()
if(LOCKMERE_WEBVIEW2_INCLUDE_DIR)
  # The SDK's header includes "EventToken.h"; mingw-w64 names it in lower case.
  set(event_token_dir ${CMAKE_BINARY_DIR}/webview2-shim)
  file(CONFIGURE OUTPUT ${event_token_dir}/EventToken.h
       CONTENT "#pragma once\n#include <eventtoken.h>\n")
  target_sources(lockmere_win32_facilities PRIVATE ${LOCKMERE_WIN32_FACILITIES_DIR}/dropped_files.cpp)
  target_include_directories(lockmere_win32_facilities SYSTEM PRIVATE
    ${LOCKMERE_WEBVIEW2_INCLUDE_DIR} ${event_token_dir})
  target_compile_definitions(lockmere_win32_facilities PUBLIC LOCKMERE_WEBVIEW2_SDK)
else()
  message(STATUS "WebView2 SDK not found: reading dropped files is left out of this build")
endif()
