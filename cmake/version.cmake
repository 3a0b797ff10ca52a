# The module's version has one home, src/lib/descriptor.h (VERSION "x.y.z"), and this file is its one
# reader: the CMake project and the Windows version resource include it, and scripts/release.sh and
# the release tests run it as `cmake -P cmake/version.cmake`, which prints the version.
file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/../src/lib/descriptor.h" zuzi_version_line
     REGEX "^inline constexpr std::string_view VERSION = \"[0-9]+\\.[0-9]+\\.[0-9]+\";")
if(NOT zuzi_version_line MATCHES "\"([0-9]+)\\.([0-9]+)\\.([0-9]+)\"")
  message(FATAL_ERROR "src/lib/descriptor.h has no VERSION = \"x.y.z\" line")
endif()
set(ZUZI_VERSION "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}.${CMAKE_MATCH_3}")
set(ZUZI_VERSION_MAJOR ${CMAKE_MATCH_1})
set(ZUZI_VERSION_MINOR ${CMAKE_MATCH_2})
set(ZUZI_VERSION_PATCH ${CMAKE_MATCH_3})
unset(zuzi_version_line)
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${ZUZI_VERSION}")
endif()
