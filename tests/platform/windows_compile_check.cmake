# Compiles the Windows-facing sources and the modules that need no
# third-party headers with mingw-w64 into real objects.
if(NOT MINGW_CXX)
  message("mingw-w64 (g++-mingw-w64-x86-64-posix) is not installed: Windows compile check skipped")
  cmake_language(EXIT 77)
endif()
file(MAKE_DIRECTORY ${OUTPUT_DIR})
set(SOURCES platform/platform_win32.cpp net/string_functions.cpp net/file_names.cpp install/layout.cpp install/install_plan.cpp
  install/extraction.cpp install/install_failure.cpp install/install_journal.cpp install/staged_install.cpp
  kits/zip_directory.cpp)
foreach(source ${SOURCES})
  get_filename_component(name ${source} NAME_WE)
  execute_process(
    COMMAND ${MINGW_CXX} -std=c++17 -Wall -Wextra -Werror -c
      -I${SOURCE_DIR}/platform -I${SOURCE_DIR}/net -I${SOURCE_DIR}/install -I${SOURCE_DIR}/kits
      ${SOURCE_DIR}/${source} -o ${OUTPUT_DIR}/${name}.o
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "mingw-w64 could not compile ${source}")
  endif()
endforeach()
message("Windows compile check passed: ${SOURCES}")
