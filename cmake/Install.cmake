# Installation and packaging: the program, the two libraries with their headers and a CMake
# package (find_package(Vantora) gives Vantora::tovstring and Vantora::tovdatetime), the man page,
# and a Debian package made by `cpack -G DEB` in the build directory.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(VANTORA_CMAKE_INSTALL_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/Vantora")

install(TARGETS Vantora RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(TARGETS tovstring tovdatetime
  EXPORT VantoraTargets
  ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}"
  INCLUDES DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}")
install(FILES
  "${PROJECT_SOURCE_DIR}/strings/tovstring.h"
  "${PROJECT_SOURCE_DIR}/datetime/tovdatetime.h"
  DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}")
install(EXPORT VantoraTargets
  NAMESPACE Vantora::
  FILE VantoraTargets.cmake
  DESTINATION "${VANTORA_CMAKE_INSTALL_DIR}")

configure_package_config_file("${CMAKE_CURRENT_LIST_DIR}/VantoraConfig.cmake.in"
  "${PROJECT_BINARY_DIR}/VantoraConfig.cmake"
  INSTALL_DESTINATION "${VANTORA_CMAKE_INSTALL_DIR}")
write_basic_package_version_file("${PROJECT_BINARY_DIR}/VantoraConfigVersion.cmake"
  VERSION "${PROJECT_VERSION}"
  COMPATIBILITY SameMajorVersion)
install(FILES
  "${PROJECT_BINARY_DIR}/VantoraConfig.cmake"
  "${PROJECT_BINARY_DIR}/VantoraConfigVersion.cmake"
  DESTINATION "${VANTORA_CMAKE_INSTALL_DIR}")

install(FILES "${PROJECT_SOURCE_DIR}/man/Vantora.1" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")

# Debian package. Package names are lower case; the run-time dependencies come from
# dpkg-shlibdeps where it is installed, otherwise from the toolchain's usual libraries.
set(CPACK_PACKAGE_NAME "vantora")
set(CPACK_PACKAGE_VENDOR "Vantora")
set(CPACK_PACKAGE_CONTACT "Vantora maintainers <maintainers@vantora.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "post-processes weather-station observation files")
set(CPACK_PACKAGE_DESCRIPTION
  "Vantora captures a donor station's observations into a store, fills or replaces a source\n\
station's data from it by instructions, recomputes dew point, humidex and wind chill, and lays\n\
pending manual readings over the next observation. The package also holds the static libraries\n\
tovstring and tovdatetime with their headers and CMake package.")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "science")
find_program(VANTORA_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(VANTORA_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6")
endif()
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR "DEB")
include(CPack)
