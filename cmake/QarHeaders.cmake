# qar_export_headers(target folder [HEADERS file...])
#
# Makes the headers of one source folder (a path from the project's top, "vadav/read") what
# target gives the targets that link it, and nothing else: target's include path is a folder
# of the build tree holding only a symbolic link to that source folder, under the same path,
# so a file still writes #include "vadav/read/wavfile.h", and a file whose target does not
# link target cannot include it at all.
#
# HEADERS links just the named files of the folder, for a folder whose subfolders are targets
# of their own (vadav/ holds the library's face and, below it, its rooms).
function(qar_export_headers target folder)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "HEADERS")
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  set(link ${root}/${folder})
  if(arg_HEADERS)
    file(MAKE_DIRECTORY ${link})
    foreach(header IN LISTS arg_HEADERS)
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder}/${header} ${link}/${header} SYMBOLIC)
    endforeach()
  else()
    get_filename_component(parent ${link} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${link} SYMBOLIC)
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE $<BUILD_INTERFACE:${root}>)
  else()
    target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${root}>)
  endif()
endfunction()
