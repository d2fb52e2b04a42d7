# Helpers for tests and fuzz targets.
include(GoogleTest)

# The tests labelled "pipeline" and what they load at run time; the
# ThreadSanitizer build makes only these.
if(NOT TARGET tsan_tests)
  add_custom_target(tsan_tests)
endif()

# vyr_add_gtest(name SOURCES a.cpp b.cpp LIBS lib1 lib2 [LABELS l1 l2])
# One Google Test executable; each TEST becomes a ctest case.
function(vyr_add_gtest name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  target_compile_definitions(${name} PRIVATE
    VYR_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    VYR_BINARY_DIR="${PROJECT_BINARY_DIR}")
  if("pipeline" IN_LIST T_LABELS OR "threads" IN_LIST T_LABELS)
    add_dependencies(tsan_tests ${name})
  endif()
  # An empty LABELS value would vanish from the list and make ENVIRONMENT
  # the label, so LABELS is given only when there are some.
  set(props TIMEOUT 300 ENVIRONMENT "VYR_SYSTEMDRIVE=${CMAKE_CURRENT_BINARY_DIR}")
  if(T_LABELS)
    list(APPEND props LABELS "${T_LABELS}")
  endif()
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${props})
endfunction()

# vyr_add_fuzzer(name SOURCES f.cpp LIBS lib1 CORPUS dir)
# With VYR_FUZZ the target is a libFuzzer binary that ctest runs briefly on
# its corpus; otherwise it is linked with a replay driver that feeds every
# file of the corpus once, so the ordinary and sanitizer builds replay the
# regression files too.
function(vyr_add_fuzzer name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  set(corpus ${PROJECT_SOURCE_DIR}/${F_CORPUS})
  if(VYR_FUZZ)
    add_executable(${name} ${F_SOURCES})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    set(work ${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus)
    add_test(NAME ${name}
      COMMAND ${CMAKE_COMMAND} -E env VYR_SYSTEMDRIVE=${CMAKE_CURRENT_BINARY_DIR}
              sh -c "mkdir -p '${work}' && exec '$<TARGET_FILE:${name}>' -max_total_time=$\{VYR_FUZZ_SECONDS:-20} -max_len=65536 -timeout=10 -rss_limit_mb=2048 '${work}' '${corpus}'")
    set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 600)
  elseif(VYR_TESTS)
    add_executable(${name} ${F_SOURCES} ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp)
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    add_test(NAME ${name}_replay COMMAND ${name} ${corpus})
    set_tests_properties(${name}_replay PROPERTIES LABELS fuzz
      ENVIRONMENT "VYR_SYSTEMDRIVE=${CMAKE_CURRENT_BINARY_DIR}")
  endif()
endfunction()
