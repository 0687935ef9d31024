# Cross build of the Windows programs with Debian's mingw-w64 (x86_64, posix
# threads). Every program is linked statically, so that each .exe is one
# self-contained file importing only system DLLs. .exe files that the build or
# CTest runs go through Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(FLASH_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${FLASH_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${FLASH_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${FLASH_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${FLASH_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

find_program(FLASH_WINE wine)
if(FLASH_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${FLASH_WINE})
endif()
