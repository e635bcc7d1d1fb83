# zivolo_subsystem(NAME FOLDER [EXCLUDE file.cpp...] [SOURCES extra...]
#                  [PUBLIC deps...] [PRIVATE deps...])
#
# The library zivolo_NAME from every src/FOLDER/*.cpp (globbed, so a new file
# joins it without an edit here) but the EXCLUDEd ones. Its headers are
# reached as "FOLDER/Name.h" through build/include/NAME, a folder that holds
# links to src/FOLDER/*.h and nothing else; a library sees that folder of
# its own and of the libraries it links, so it can include nothing else of
# the program. Link PUBLIC what the library's headers include, PRIVATE what
# only its sources do.
function(zivolo_subsystem name folder)
  cmake_parse_arguments(PARSE_ARGV 2 ARG "" "" "EXCLUDE;SOURCES;PUBLIC;PRIVATE")
  set(dir ${PROJECT_SOURCE_DIR}/src/${folder})
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  foreach(excluded ${ARG_EXCLUDE})
    list(REMOVE_ITEM sources ${dir}/${excluded})
  endforeach()

  set(root ${CMAKE_BINARY_DIR}/include/${name})
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root}/${folder})
  file(GLOB headers CONFIGURE_DEPENDS ${dir}/*.h)
  foreach(header ${headers})
    get_filename_component(file ${header} NAME)
    file(CREATE_LINK ${header} ${root}/${folder}/${file} SYMBOLIC)
  endforeach()

  add_library(zivolo_${name} STATIC ${sources} ${ARG_SOURCES})
  target_include_directories(zivolo_${name} PUBLIC ${root})
  target_link_libraries(zivolo_${name} PUBLIC ${ARG_PUBLIC} zivolo_sanitizers
    PRIVATE ${ARG_PRIVATE} zivolo_warnings)
endfunction()
