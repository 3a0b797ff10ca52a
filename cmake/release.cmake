# Release form (the *-release presets name this file as CMAKE_PROJECT_INCLUDE): optimised, with
# full debug information for scripts/release.sh to split off into dist/symbols, and nothing in the
# binaries that depends on where or when they were built.
include_guard(GLOBAL)
set(ZUZI_RELEASE_FORM ON)
# Build paths are written as "." (sources) and "build" (the build tree), so two checkouts or build
# folders give the same bytes in __FILE__, assertions and the debug information.
# The build tree may lie inside the sources: its map comes last, as the last matching map wins.
add_compile_options(-g -ffile-prefix-map=${CMAKE_SOURCE_DIR}=. -ffile-prefix-map=${CMAKE_BINARY_DIR}=build)
if(WIN32)
  # PE headers carry a link time unless told not to.
  add_link_options(-Wl,--no-insert-timestamp)
else()
  add_link_options(-Wl,--build-id=sha1)
endif()
