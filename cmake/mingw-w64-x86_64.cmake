# Cross build for Windows x64 with Debian's mingw-w64 (posix threads). The libraries Debian
# does not ship for mingw come from scripts/build-windows-deps.sh, whose cache folder this
# file asks the script for; executables run under Wine (tests through ctest included).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(LOCKMERE_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${LOCKMERE_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${LOCKMERE_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${LOCKMERE_MINGW}-windres)

get_filename_component(LOCKMERE_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/../scripts" ABSOLUTE)
execute_process(
  COMMAND bash ${LOCKMERE_SCRIPTS}/build-windows-deps.sh --prefix
  OUTPUT_VARIABLE LOCKMERE_WINDOWS_DEPS OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE deps_status)
if(NOT deps_status EQUAL 0 OR NOT EXISTS "${LOCKMERE_WINDOWS_DEPS}/.complete")
  message(FATAL_ERROR "The Windows libraries are not built yet: run scripts/build-windows-deps.sh")
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${LOCKMERE_MINGW} ${LOCKMERE_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Static archives only: the executables must run without DLLs beside them.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
set(OPENSSL_USE_STATIC_LIBS TRUE)
set(ZLIB_USE_STATIC_LIBS TRUE)

# libstdc++, libgcc and winpthread linked in as well.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

set(CMAKE_CROSSCOMPILING_EMULATOR ${LOCKMERE_SCRIPTS}/wine-run.sh)

# ICU's static libraries are named libsicu*.a in mingw builds; FindICU looks for that
# prefix only with MSVC.
set(ICU_UC_LIBRARY_RELEASE "${LOCKMERE_WINDOWS_DEPS}/lib/libsicuuc.a" CACHE FILEPATH "")
set(ICU_DATA_LIBRARY_RELEASE "${LOCKMERE_WINDOWS_DEPS}/lib/libsicudt.a" CACHE FILEPATH "")
