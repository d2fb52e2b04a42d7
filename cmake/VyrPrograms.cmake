# The project's version for every program, and the programs' installation.
configure_file(${CMAKE_CURRENT_LIST_DIR}/vyr_version.h.in ${PROJECT_BINARY_DIR}/generated/vyr_version.h @ONLY)
add_library(vyr_version INTERFACE)
target_include_directories(vyr_version INTERFACE ${PROJECT_BINARY_DIR}/generated)

find_program(HELP2MAN help2man)
find_program(GZIP gzip)

# vyr_program(target DESCRIPTION "one line"): the version header, the
# installation in bin/, and a man page made by help2man from --help and
# --version with the sections of man/<target>.h2m (DESCRIPTION, EXIT STATUS,
# ENVIRONMENT, FILES, EXAMPLES, SEE ALSO), installed in section 1. The
# program is run by its bare name from PATH so that the page names it so.
# HELP_OPTION/VERSION_OPTION for a program with other option names; ALIASES
# are further names of the program, each given a page that includes its own.
# The pages are installed compressed, as Debian's man pages are.
function(vyr_program target)
  cmake_parse_arguments(P "" "DESCRIPTION;HELP_OPTION;VERSION_OPTION" "ALIASES" ${ARGN})
  target_link_libraries(${target} PRIVATE vyr_version)
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  if(NOT HELP2MAN OR VYR_SANITIZE OR VYR_TSAN OR VYR_FUZZ)
    return()
  endif()
  set(include ${PROJECT_SOURCE_DIR}/man/${target}.h2m)
  if(NOT EXISTS ${include})
    message(FATAL_ERROR "${target}: the man page's sections are missing: ${include}")
  endif()
  set(options --no-info --no-discard-stderr --section=1 --name=${P_DESCRIPTION} --include=${include})
  if(P_HELP_OPTION)
    list(APPEND options --help-option=${P_HELP_OPTION})
  endif()
  if(P_VERSION_OPTION)
    list(APPEND options --version-option=${P_VERSION_OPTION})
  endif()
  set(page ${PROJECT_BINARY_DIR}/man/${target}.1)
  set(pages ${page}.gz)
  add_custom_command(OUTPUT ${page} ${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND ${CMAKE_COMMAND} -E env "PATH=$<TARGET_FILE_DIR:${target}>:$ENV{PATH}" QT_QPA_PLATFORM=offscreen
            ${HELP2MAN} ${options} --output=${page} ${target}
    COMMAND ${GZIP} -n -9 -f -k ${page}
    DEPENDS ${target} ${include}
    COMMENT "man page of ${target}"
    VERBATIM)
  foreach(alias ${P_ALIASES})
    set(link ${PROJECT_BINARY_DIR}/man/${alias}.1)
    file(WRITE ${link} ".so man1/${target}.1\n")
    add_custom_command(OUTPUT ${link}.gz COMMAND ${GZIP} -n -9 -f -k ${link} DEPENDS ${link} VERBATIM)
    list(APPEND pages ${link}.gz)
  endforeach()
  add_custom_target(${target}_man ALL DEPENDS ${pages})
  install(FILES ${pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()
