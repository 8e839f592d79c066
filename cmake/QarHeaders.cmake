# Each target hands on only its own folder's headers. The include dir it exports holds a single
# link, named like the folder, to that folder in the source tree, so includes stay written as
# "folder/name.h" while a file that includes a header of a target its own target does not link
# fails to compile. Two targets built from one folder share the link.
function(qar_export_headers target folder)
  string(MAKE_C_IDENTIFIER "${folder}" root_name)
  set(root ${PROJECT_BINARY_DIR}/include/${root_name})
  set(link ${root}/${folder})
  get_filename_component(link_parent ${link} DIRECTORY)
  file(MAKE_DIRECTORY ${link_parent})
  if(NOT IS_SYMLINK ${link})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${link} SYMBOLIC)
  endif()
  target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${root}>)
endfunction()
