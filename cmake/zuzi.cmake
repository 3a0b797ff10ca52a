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
