# Cross build for 32-bit Windows with mingw-w64; the test programs run under
# Wine through ctest's cross-compiling emulator.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(KOVEX_MINGW_PREFIX i686-w64-mingw32)
# The posix threading variant is preferred: its libstdc++ has std::thread,
# which the tests of concurrent parsers use. The runtime is linked statically
# either way, so the DLL needs no threading DLL.
find_program(KOVEX_MINGW_CXX NAMES ${KOVEX_MINGW_PREFIX}-g++-posix ${KOVEX_MINGW_PREFIX}-g++
  REQUIRED)
find_program(KOVEX_MINGW_CC NAMES ${KOVEX_MINGW_PREFIX}-gcc-posix ${KOVEX_MINGW_PREFIX}-gcc
  REQUIRED)
set(CMAKE_C_COMPILER ${KOVEX_MINGW_CC})
set(CMAKE_CXX_COMPILER ${KOVEX_MINGW_CXX})
set(CMAKE_RC_COMPILER ${KOVEX_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${KOVEX_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Wine, quiet and headless, with its own prefix inside the build directory.
set(CMAKE_CROSSCOMPILING_EMULATOR
  ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${CMAKE_BINARY_DIR}/wineprefix)
