# cmake -DROOT=FOLDER -DSTAMP=FILE -P CheckIncludes.cmake
#
# Refuses an include that names its header with "..", in every .h and .cpp
# below ROOT. The compiler looks for a quoted include beside the including
# file before it looks on the include path, so "../song/SongList.h" from a
# source of music/ would build although music/ links nothing of song/: only
# "folder/Name.h", found through the folders of the libraries a library
# links, keeps the layers. On success it touches STAMP, so the check runs
# again only when a file below ROOT changes.
if(NOT ROOT OR NOT STAMP)
  message(FATAL_ERROR "usage: cmake -DROOT=FOLDER -DSTAMP=FILE -P CheckIncludes.cmake")
endif()
if(NOT IS_DIRECTORY "${ROOT}")
  message(FATAL_ERROR "include check: no folder ${ROOT}")
endif()

set(include_up "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]*\\.\\.")
file(GLOB_RECURSE files "${ROOT}/*.h" "${ROOT}/*.cpp")
if(NOT files)
  message(FATAL_ERROR "include check: no sources below ${ROOT}")
endif()
set(refused "")
foreach(file IN LISTS files)
  file(STRINGS "${file}" found REGEX "${include_up}")
  if(NOT found)
    continue()
  endif()
  # Only a file that has one is read line by line, for the line numbers.
  file(STRINGS "${file}" lines)
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    if(line MATCHES "${include_up}")
      string(STRIP "${line}" line)
      string(APPEND refused "${file}:${number}: ${line}: an include may not go up with \"..\"; "
                            "name the header as \"folder/Name.h\", as the layers allow\n")
    endif()
  endforeach()
endforeach()
if(refused)
  message(FATAL_ERROR "${refused}")
endif()
file(TOUCH "${STAMP}")
