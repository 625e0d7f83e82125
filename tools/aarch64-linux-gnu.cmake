# Cross build for 64-bit ARM Linux with Debian's g++-aarch64-linux-gnu, the
# programs run under qemu-aarch64 (Debian's qemu-user) with the target's C
# library from /usr/aarch64-linux-gnu:
#   cmake -S . -B build-aarch64 --toolchain tools/aarch64-linux-gnu.cmake -DQUILLON_MODULE_ONLY=ON
# Tests and test discovery go through CMAKE_CROSSCOMPILING_EMULATOR.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /usr/aarch64-linux-gnu)

# The LV2 headers are only headers, the same for every architecture: the
# build machine's (lv2-dev, found through its pkg-config) serve. They are
# searched after the cross compiler's own directories, so the target's C and
# C++ library headers always come first.
set(CMAKE_C_FLAGS_INIT "-idirafter /usr/include")
set(CMAKE_CXX_FLAGS_INIT "-idirafter /usr/include")

# Libraries and headers of the target only; programs of the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
