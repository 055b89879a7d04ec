# What the options VANTORA_STATIC_PROGRAM and VANTORA_HARDENING need from the toolchain.
include(CheckCXXSourceCompiles)

if(VANTORA_STATIC_PROGRAM)
  if(VANTORA_SANITIZED)
    message(FATAL_ERROR "A sanitizer build links the program dynamically: "
      "configure it with -DVANTORA_STATIC_PROGRAM=OFF")
  endif()
  set(CMAKE_REQUIRED_LINK_OPTIONS -static-pie)
  check_cxx_source_compiles("#include <string>
int main(int argc, char**) { return static_cast<int>(std::to_string(argc).size()); }"
    VANTORA_CAN_LINK_STATIC_PIE)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  if(NOT VANTORA_CAN_LINK_STATIC_PIE)
    message(FATAL_ERROR "The compiler cannot link a static PIE (it needs the static C and C++ "
      "libraries, libc6-dev and libstdc++-dev on Debian): install them or configure with "
      "-DVANTORA_STATIC_PROGRAM=OFF")
  endif()
endif()

# The flags dpkg-buildflags gives a Debian package with hardening=+all, for the code of this
# project only. Fortified functions need an optimised build.
if(VANTORA_HARDENING)
  add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
  if(NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
    add_compile_options(-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2)
  endif()
  add_link_options(LINKER:-z,relro LINKER:-z,now)
endif()

# GCC 12 at -O3 reports -Wrestrict overlaps that cannot happen in std::string's own inlined
# copies (GCC bug 105329); with warnings as errors they would stop every Release build.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  add_compile_options($<$<CONFIG:Release>:-Wno-restrict>)
endif()
