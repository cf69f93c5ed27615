# The platform-independent suites, cross-built with the Windows program and
# run under Wine in the session that the Linux build's tests make.
set(GOOGLETEST_SOURCE /usr/src/googletest)
set(INSTALL_GTEST OFF)
add_subdirectory(${GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
add_subdirectory(${PROJECT_SOURCE_DIR}/tools/zip_writer ${CMAKE_BINARY_DIR}/tools/zip_writer)
# Built as far as the suites need it (not the parts that only Linux suites use).
add_subdirectory(${PROJECT_SOURCE_DIR}/tests/support ${CMAKE_BINARY_DIR}/tests/support EXCLUDE_FROM_ALL)

set(TESTS ${PROJECT_SOURCE_DIR}/tests)
add_library(install_fixtures STATIC ${TESTS}/install/folder_snapshot.cpp ${TESTS}/install/zip_fixtures.cpp)
target_include_directories(install_fixtures PUBLIC ${TESTS}/install)
target_link_libraries(install_fixtures PUBLIC test_support zip_writer kits)

set(WINE_RUN ${PROJECT_SOURCE_DIR}/tools/windows/wine_run.sh)
set(WINE_SESSION_DIR ${CMAKE_BINARY_DIR}/wine)

# windows_suite(name SOURCES ... LIBRARIES ... [LINUX_ONLY cases]): one test
# binary, run whole under Wine as one test, without the cases that hold for
# Linux only (a gtest filter).
function(windows_suite name)
  cmake_parse_arguments(ARG "" "LINUX_ONLY" "SOURCES;LIBRARIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE test_support ${ARG_LIBRARIES})
  set(filter)
  if(ARG_LINUX_ONLY)
    set(filter --gtest_filter=-${ARG_LINUX_ONLY})
  endif()
  add_test(NAME windows_${name} COMMAND ${WINE_RUN} ${WINE_SESSION_DIR} $<TARGET_FILE:${name}> ${filter})
  set_tests_properties(windows_${name} PROPERTIES
    FIXTURES_REQUIRED wine SKIP_RETURN_CODE 77 TIMEOUT 120
    # The prefix's Downloads folder is the program's too: never while
    # wine_program_tests runs, which holds this lock.
    RESOURCE_LOCK dev_server_port)
endfunction()

windows_suite(string_functions_tests SOURCES ${TESTS}/platform/string_functions_test.cpp LIBRARIES net)
# The home VST3 and Downloads folders of Linux; the Windows ones are where
# wine_program_tests installs and downloads.
windows_suite(layout_tests SOURCES ${TESTS}/platform/layout_test.cpp LIBRARIES installation
  LINUX_ONLY "DefaultVst3Folder.*:DownloadsFolder.*")
windows_suite(zip_archive_tests SOURCES ${TESTS}/install/zip_archive_test.cpp LIBRARIES kits install_fixtures)
windows_suite(extraction_tests SOURCES ${TESTS}/install/extraction_test.cpp LIBRARIES installation install_fixtures)
windows_suite(zip_shapes_tests SOURCES ${TESTS}/install/zip_shapes_test.cpp LIBRARIES installation install_fixtures)
windows_suite(staged_install_tests SOURCES ${TESTS}/install/staged_install_test.cpp
  LIBRARIES installation install_fixtures)
windows_suite(update_leftovers_tests SOURCES ${TESTS}/self_update/leftovers_test.cpp
  LIBRARIES installation install_fixtures)
windows_suite(drawn_text_tests SOURCES ${TESTS}/app/drawn_text_test.cpp LIBRARIES app)
windows_suite(private_file_tests SOURCES private_file_test.cpp LIBRARIES platform)
# The program file as the build made it.
windows_suite(program_file_tests SOURCES program_file_test.cpp LIBRARIES app version)
target_compile_definitions(program_file_tests PRIVATE PROGRAM_FILE="Z:$<TARGET_FILE:Vornel>")
add_dependencies(program_file_tests Vornel)

# Run by wine_program_tests beside the program: what Windows knows of its window.
add_executable(window_probe window_probe.cpp)
set_target_properties(window_probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
# Run by wine_program_tests: another program that holds a file open.
add_executable(hold_file ${TESTS}/windows/hold_file.cpp)
