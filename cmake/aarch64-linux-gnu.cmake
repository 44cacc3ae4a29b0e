# Cross-compiles for 64-bit ARM Linux with Debian's cross compilers (crossbuild-essential-arm64) and
# the arm64 libraries installed beside the machine's own (multiarch). scripts/package.sh --arch arm64
# uses it in a Debian root that it sets up; by hand: cmake -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_STRIP aarch64-linux-gnu-strip CACHE FILEPATH "")
# GCC notes where it passes a pair of floats as GCC before 10.1 did not; nothing here is built by one.
set(CMAKE_CXX_FLAGS_INIT -Wno-psabi)

# pkg-config's cross wrapper reads the arm64 files only; the framework's configure clears
# PKG_CONFIG_LIBDIR for its build-time helper, so the plain pkg-config would then find the machine's.
set(PKG_CONFIG_EXECUTABLE aarch64-linux-gnu-pkg-config CACHE FILEPATH "")

# The build runs the tools it builds (the VST3 manifest, the LV2 bundle's Turtle files, the test
# lists) through qemu; programs that the tests start need qemu registered with binfmt_misc as well.
find_program(CORVANE_AARCH64_EMULATOR NAMES qemu-aarch64-static qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR "${CORVANE_AARCH64_EMULATOR}")
