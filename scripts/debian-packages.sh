# shellcheck shell=bash disable=SC2034 # the sourcing script uses the lists
# Sourced by the scripts that install what Corvane's build and tests need: the Debian packages by
# their part. A build for another architecture (scripts/package.sh --arch) installs the libraries
# for that architecture and the rest for the machine's own.

# The compiler, the build tools and the package tools.
build_tool_packages=(build-essential cmake ninja-build pkg-config dpkg-dev xz-utils patch)

# The libraries that the build compiles against and links, with their headers.
build_library_packages=(
    libasound2-dev libx11-dev libxext-dev libxrandr-dev libxinerama-dev libxcursor-dev libxcomposite-dev
    libfreetype-dev libfontconfig-dev libpng-dev libjpeg-dev zlib1g-dev libflac-dev libsndfile1-dev
    libgtest-dev libgmock-dev libbenchmark-dev libsleef-dev liblilv-dev lv2-dev
)

# What the tests run or read beside the build: a font, the Turtle validator, a virtual X display.
test_packages=(fonts-dejavu-core sordi xvfb xauth)

# The LV2 hosts that the tests run the bundle in: ecasound, lv2apply (lilv-utils), and jalv on
# JACK's dummy backend.
host_program_packages=(ecasound lilv-utils jalv jackd2)

# The package check, the fresh systems that the package is installed on, and the Ardour sessions.
package_test_packages=(lintian debootstrap ardour)

# The sanitizer and fuzzer builds.
sanitizer_packages=(clang-19 lld-19 libfuzzer-19-dev libclang-rt-19-dev llvm-19)
