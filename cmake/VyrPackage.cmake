# What a host needs to find the installed library: a pkg-config file and a
# CMake package, both found from where they are installed (any prefix).
include(CMakePackageConfigHelpers)
set(vyr_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/VyrTwain)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/VyrTwainConfig.cmake.in
  ${PROJECT_BINARY_DIR}/package/VyrTwainConfig.cmake
  INSTALL_DESTINATION ${vyr_cmake_dir}
  PATH_VARS CMAKE_INSTALL_LIBDIR CMAKE_INSTALL_INCLUDEDIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/VyrTwainConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/package/VyrTwainConfig.cmake
  ${PROJECT_BINARY_DIR}/package/VyrTwainConfigVersion.cmake DESTINATION ${vyr_cmake_dir})

file(RELATIVE_PATH VYR_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(${CMAKE_CURRENT_LIST_DIR}/vyrtwain.pc.in ${PROJECT_BINARY_DIR}/package/vyrtwain.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/package/vyrtwain.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The Debian package (./vyr package): the programs, libraries, data sources,
# resource modules, man pages, headers and the files above, below /usr; its
# Depends are what dpkg-shlibdeps finds the binaries linked against.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vyr)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "VYR developers <vyr@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "scan-and-print back end for wide-format scanners and plotters")
set(CPACK_PACKAGE_DESCRIPTION "The scanning library VyrTwain with its host vyrscan and TWAIN data sources
(a simulated W-10 scanner, a generic sheet scanner and a bridge to SANE), the
previewer Pelorin and pelorin-cli, the print submitter vyrprint with the print
server emulator plotsrv, and the drawing generator drawgen.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt loads its Wayland platform at run time: Pelorin needs it where the
# desktop has no X server, and runs on X without it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-wayland)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/debian/triggers)
# 0644 whatever the mode of the checkout (git archive writes 0664).
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The private libraries beside the programs are found by the programs' RUNPATH.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/lib)
# A native package's changelog and the copyright file, where Debian keeps them.
string(TIMESTAMP vyr_package_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE ${PROJECT_BINARY_DIR}/package/changelog
  "vyr (${PROJECT_VERSION}) unstable; urgency=medium\n\n  * Built by ./vyr package.\n\n"
  " -- ${CPACK_PACKAGE_CONTACT}  ${vyr_package_date}\n")
find_program(GZIP gzip)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/package/changelog.gz
  COMMAND ${GZIP} -n -9 -f -k ${PROJECT_BINARY_DIR}/package/changelog
  DEPENDS ${PROJECT_BINARY_DIR}/package/changelog VERBATIM)
add_custom_target(vyr_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/package/changelog.gz)
install(FILES ${PROJECT_BINARY_DIR}/package/changelog.gz ${CMAKE_CURRENT_LIST_DIR}/debian/copyright
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
include(CPack)
