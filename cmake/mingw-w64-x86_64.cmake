# Cross-build for 64-bit Windows on Debian with mingw-w64; the tests then run
# under wine. Needs the packages g++-mingw-w64-x86-64-posix, wine64 and wine.
#
#   cmake --preset windows && cmake --build --preset windows
#
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

# The -posix thread model: GoogleTest needs std::mutex, which the -win32
# compilers lack. Named explicitly because the plain name may point to -win32.
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# Headers and libraries only from the mingw tree, never the build machine's
# /usr/include (where the Linux GoogleTest lives); programs from the host.
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One self-contained .exe that needs only KERNEL32.dll and msvcrt.dll: without
# -static it would need the libstdc++, libgcc and winpthread DLLs beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# ctest and test discovery run the .exe files through wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
