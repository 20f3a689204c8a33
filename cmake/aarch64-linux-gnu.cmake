# Cross build for arm64 with Debian's cross compiler. Without PRIMORA_SYSROOT,
# libraries such as Highway come from the arm64 packages installed through
# multiarch. With it (a root that tools/release/sysroot.sh made) everything of arm64
# comes from there, Qt included, while Qt's own tools (moc, rcc, uic) are the
# host's: Debian 12 cannot install Qt's development package for two
# architectures at once.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

if(PRIMORA_SYSROOT)
    set(CMAKE_SYSROOT ${PRIMORA_SYSROOT})
    set(CMAKE_FIND_ROOT_PATH ${PRIMORA_SYSROOT})
    set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
    set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
    set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
    set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
    set(QT_HOST_PATH /usr)
    set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)
    set(ENV{PKG_CONFIG_SYSROOT_DIR} ${PRIMORA_SYSROOT})
    set(ENV{PKG_CONFIG_LIBDIR}
        ${PRIMORA_SYSROOT}/usr/lib/aarch64-linux-gnu/pkgconfig:${PRIMORA_SYSROOT}/usr/share/pkgconfig)
endif()
