# Build helpers shared by every folder.

# zuzi_expose(TARGET DIR): whoever links TARGET sees the headers of DIR (a folder of the source
# tree) as "DIR/name.h", and no other folder. There is no include root for the whole tree, so a
# file that includes a folder's header must link the target that owns that folder.
function(zuzi_expose target dir)
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  get_filename_component(parent ${root}/${dir} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  if(NOT EXISTS ${root}/${dir})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${dir} ${root}/${dir} SYMBOLIC)
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL INTERFACE_LIBRARY)
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()

# zuzi_werror(DIR...): every target defined in the folders (and their subfolders) fails on a
# warning. Folders outside the source tree (GoogleTest's) and Dear ImGui's own sources
# (zuzi_imgui) are not ours to mend and stay as they are.
function(zuzi_werror)
  foreach(dir ${ARGN})
    if(NOT dir MATCHES "^${PROJECT_SOURCE_DIR}/" OR dir MATCHES "^${PROJECT_SOURCE_DIR}/third_party/")
      continue()
    endif()
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
      get_target_property(type ${target} TYPE)
      if(NOT type MATCHES "^(INTERFACE_LIBRARY|UTILITY)$" AND NOT target STREQUAL zuzi_imgui)
        target_compile_options(${target} PRIVATE -Werror)
      endif()
    endforeach()
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    zuzi_werror(${subdirs})
  endforeach()
endfunction()

# zuzi_use_ccache(): compiles C and C++ through ccache when ZUZI_CCACHE is on and it is installed;
# the cache is ccache's own (~/.cache/ccache unless CCACHE_DIR says otherwise), outside the tree,
# so a fresh clone on the same machine reuses it. Test builds share hits between clones in other
# folders: paths under the source tree reach the compiler relative (base_dir) and the build
# folder is left out of the key (hash_dir). The release form must not have its paths rewritten
# (its prefix maps make them "." and "build", the same in any folder), so it caches only exact
# repeats of a command in the same folder.
macro(zuzi_use_ccache)
  find_program(ZUZI_CCACHE_PROGRAM ccache)
  if(ZUZI_CCACHE AND ZUZI_CCACHE_PROGRAM)
    if(ZUZI_RELEASE_FORM)
      set(zuzi_launcher env -u CCACHE_BASEDIR -u CCACHE_NOHASHDIR CCACHE_HASHDIR=1 ${ZUZI_CCACHE_PROGRAM})
    else()
      set(zuzi_launcher env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=1 ${ZUZI_CCACHE_PROGRAM})
    endif()
    set(CMAKE_C_COMPILER_LAUNCHER ${zuzi_launcher})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${zuzi_launcher})
    unset(zuzi_launcher)
  endif()
endmacro()
