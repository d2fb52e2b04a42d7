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
