# The project's version for every program, and the programs' installation.
configure_file(${CMAKE_CURRENT_LIST_DIR}/vyr_version.h.in ${PROJECT_BINARY_DIR}/generated/vyr_version.h @ONLY)
add_library(vyr_version INTERFACE)
target_include_directories(vyr_version INTERFACE ${PROJECT_BINARY_DIR}/generated)

find_program(HELP2MAN help2man)

# vyr_program(target DESCRIPTION "one line"): the version header, the
# installation in bin/, and a man page made by help2man from --help and
# --version, installed in section 1.
function(vyr_program target)
  cmake_parse_arguments(P "" "DESCRIPTION" "" ${ARGN})
  target_link_libraries(${target} PRIVATE vyr_version)
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  if(NOT HELP2MAN OR VYR_SANITIZE OR VYR_TSAN OR VYR_FUZZ)
    return()
  endif()
  set(page ${PROJECT_BINARY_DIR}/man/${target}.1)
  add_custom_command(OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND ${HELP2MAN} --no-info --section=1 --name=${P_DESCRIPTION} --output=${page} $<TARGET_FILE:${target}>
    DEPENDS ${target}
    COMMENT "man page of ${target}")
  add_custom_target(${target}_man ALL DEPENDS ${page})
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()
