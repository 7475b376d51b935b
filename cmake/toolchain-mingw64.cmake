# Cross-build for 64-bit Windows with mingw-w64. The posix-thread compilers are needed: the win32
# thread model of GCC 12 has no std::mutex or std::thread.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QORFX_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QORFX_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QORFX_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QORFX_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QORFX_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The GCC runtime and winpthread go inside each binary: a host that lacks libstdc++-6.dll,
# libgcc_s_seh-1.dll or libwinpthread-1.dll would otherwise fail LoadLibrary with error 126.
set(QORFX_MINGW_STATIC_RUNTIME "-static -static-libgcc -static-libstdc++")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${QORFX_MINGW_STATIC_RUNTIME}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${QORFX_MINGW_STATIC_RUNTIME}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${QORFX_MINGW_STATIC_RUNTIME}")

# CTest runs the Windows executables under Wine (an X server and wine prefix are set up by the
# wrapper, or by an outer `tools/wine-run.sh --session ...`).
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../tools/wine-run.sh")
# Listing the cases of a GoogleTest executable needs Wine too: do it when CTest runs (inside the
# Wine session), not at build time.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
