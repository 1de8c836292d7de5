# Adds every direct child folder of DIR that holds a CMakeLists.txt, in name order,
# so each area owns its own build file.
function(morvalen_add_children dir)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}/${dir} ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/${child}/CMakeLists.txt)
      add_subdirectory(${dir}/${child})
    endif()
  endforeach()
endfunction()

# .cu files are CUDA C++; on the host platform g++ compiles them as C++ against our headers,
# with MORVALEN_CUDA_SOURCE standing for what nvcc alone offers (the runtime's typed
# templates), so host code cannot use what the real toolkit gives .cu files only.
function(morvalen_cuda_sources)
  if(MORVALEN_PLATFORM STREQUAL "host")
    foreach(f IN LISTS ARGN)
      if(f MATCHES "\\.cu$")
        set_source_files_properties(${f} PROPERTIES LANGUAGE CXX COMPILE_DEFINITIONS MORVALEN_CUDA_SOURCE)
      endif()
    endforeach()
  endif()
endfunction()

# morvalen_test(NAME name LABELS label... SOURCES ... [LIBS ...] [TIMEOUT seconds])
# One GoogleTest executable per area, each test registered with CTest under its labels
# (unit, gpu, pipeline, gui, camera, e2e; "tsan" marks suites the ThreadSanitizer build runs;
# "immediate" marks suites that only hold when the host platform runs stream work at once,
# left out of the deferred-execution pass).
function(morvalen_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "LABELS;SOURCES;LIBS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  morvalen_cuda_sources(${T_SOURCES})
  add_executable(${T_NAME} ${T_SOURCES})
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_include_directories(${T_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests/common)
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} morvalen_test_context GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_compile_definitions(${T_NAME} PRIVATE
    MORVALEN_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    MORVALEN_BINARY_DIR="${CMAKE_BINARY_DIR}")
  gtest_discover_tests(${T_NAME}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${T_TIMEOUT})
  # gtest_discover_tests cannot pass a list of labels (its script splits the list into
  # separate properties), so a second script, run by ctest after the discovered tests are
  # added, labels every test of this executable.
  set(tests_file "${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}[1]_tests.cmake")
  set(labels_file "${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_labels.cmake")
  file(WRITE "${labels_file}"
    "if(EXISTS \"${tests_file}\")\n"
    "  file(STRINGS \"${tests_file}\" lines REGEX \"^add_test\\\\(\")\n"
    "  foreach(line IN LISTS lines)\n"
    "    string(REGEX REPLACE \"^add_test\\\\(\\\\[=+\\\\[(.*)\\\\]=+\\\\]  .*$\" \"\\\\1\" name \"\${line}\")\n"
    "    set_tests_properties(\"\${name}\" PROPERTIES LABELS \"${T_LABELS}\")\n"
    "  endforeach()\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${labels_file}")
endfunction()
