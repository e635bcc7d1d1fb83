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
  # A source that reaches a header with ".." would find it beside itself,
  # past the folders above: no library builds while any file of src/ does.
  if(NOT TARGET zivolo_include_check)
    zivolo_include_check(zivolo_include_check ${PROJECT_SOURCE_DIR}/src)
  endif()
  add_dependencies(zivolo_${name} zivolo_include_check)
endfunction()

# zivolo_include_check(TARGET FOLDER)
#
# A target that fails when a .h or .cpp below FOLDER names a header with
# ".." (cmake/CheckIncludes.cmake), and is run again whenever one of them
# changes; a target that depends on it does not build while it fails.
function(zivolo_include_check target folder)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${folder}/*.h ${folder}/*.cpp)
  set(stamp ${CMAKE_BINARY_DIR}/include_checks/${target}.stamp)
  set(script ${PROJECT_SOURCE_DIR}/cmake/CheckIncludes.cmake)
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/include_checks
    COMMAND ${CMAKE_COMMAND} -DROOT=${folder} -DSTAMP=${stamp} -P ${script}
    DEPENDS ${files} ${script}
    COMMENT "Checking that no include below ${folder} goes up with \"..\""
    VERBATIM)
  add_custom_target(${target} DEPENDS ${stamp})
endfunction()

# zivolo_layer_probes(PREFIX OUT_VAR "library|header|builds-or-fails"...)
#
# One object library PREFIX_N a probe, each compiling tests/layers/probe.cpp
# with one header as a source of zivolo_LIBRARY would; OUT_VAR gets the list
# "target|library|header|expected" that tests/layers/build_probes.sh takes.
function(zivolo_layer_probes prefix out)
  set(probes "")
  set(index 0)
  foreach(probe ${ARGN})
    string(REPLACE "|" ";" fields "${probe}")
    list(GET fields 0 library)
    list(GET fields 1 header)
    list(GET fields 2 expected)
    set(target ${prefix}_${index})
    add_library(${target} OBJECT EXCLUDE_FROM_ALL ${PROJECT_SOURCE_DIR}/tests/layers/probe.cpp)
    target_compile_definitions(${target} PRIVATE "PROBE_HEADER=\"${header}\"")
    target_link_libraries(${target} PRIVATE zivolo_${library})
    list(APPEND probes "${target}|${library}|${header}|${expected}")
    math(EXPR index "${index} + 1")
  endforeach()
  set(${out} ${probes} PARENT_SCOPE)
endfunction()
