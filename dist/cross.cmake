# Toolchain for building on this machine for another Debian architecture (make deb ARCH=arm64):
# the cross compiler of crossbuild-essential-ARCH, the target's :ARCH libraries from the multiarch
# directories, and the build-time generators run through qemu-user.
# usage: cmake -DCMAKE_TOOLCHAIN_FILE=dist/cross.cmake -DYOLK_DEB_ARCH=arm64 ...
if(NOT YOLK_DEB_ARCH)
    message(FATAL_ERROR "cross.cmake: set YOLK_DEB_ARCH to a Debian architecture (arm64)")
endif()
# try_compile loads this file again in its own project: the setting goes with it.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES YOLK_DEB_ARCH)
execute_process(COMMAND dpkg-architecture -a ${YOLK_DEB_ARCH} -qDEB_HOST_MULTIARCH
    OUTPUT_VARIABLE yolk_triplet OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
execute_process(COMMAND dpkg-architecture -a ${YOLK_DEB_ARCH} -qDEB_HOST_GNU_CPU
    OUTPUT_VARIABLE yolk_cpu OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT yolk_triplet OR NOT yolk_cpu)
    message(FATAL_ERROR "cross.cmake: dpkg-architecture knows no architecture ${YOLK_DEB_ARCH}")
endif()

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${yolk_cpu})
set(CMAKE_LIBRARY_ARCHITECTURE ${yolk_triplet})
set(CMAKE_C_COMPILER ${yolk_triplet}-gcc)
set(CMAKE_CXX_COMPILER ${yolk_triplet}-g++)
set(CMAKE_STRIP ${yolk_triplet}-strip CACHE FILEPATH "the target's strip")
set(CMAKE_OBJCOPY ${yolk_triplet}-objcopy CACHE FILEPATH "the target's objcopy")
set(PKG_CONFIG_EXECUTABLE ${yolk_triplet}-pkg-config CACHE FILEPATH "the target's pkg-config")
# The icon generators are built for the target like everything else and run through qemu-user,
# which finds the target's loader and libraries where multiarch put them.
find_program(yolk_emulator qemu-${yolk_cpu}-static qemu-${yolk_cpu})
if(NOT yolk_emulator)
    message(FATAL_ERROR "cross.cmake: no qemu-${yolk_cpu}-static to run the icon generators: "
        "install qemu-user-static (scripts/install-deps run deb ${YOLK_DEB_ARCH})")
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${yolk_emulator})
