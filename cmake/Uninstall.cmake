# The `uninstall` target: removes every file that the last install from this
# build folder wrote, as listed in its install_manifest.txt (DESTDIR and
# prefix included), then the folders that install created (FOLDERS_RECORD,
# written by cmake/InstallFolders.cmake) once they are empty, deepest first,
# and the program's own documentation folder once empty. A folder that was
# there before the install (a shared bin, share/applications, the icon
# theme), or that holds anything now, stays; a link is never followed.
#
#   cmake -DMANIFEST=.../install_manifest.txt [-DFOLDERS_RECORD=...] -P Uninstall.cmake

if(NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "Nothing to uninstall: ${MANIFEST} does not exist "
                      "(run the install from this build folder first)")
endif()
file(STRINGS "${MANIFEST}" installed)
set(own_folders "")
foreach(file IN LISTS installed)
  if(EXISTS "${file}" OR IS_SYMLINK "${file}")
    message(STATUS "Removing: ${file}")
    file(REMOVE "${file}")
    if(EXISTS "${file}" OR IS_SYMLINK "${file}")
      message(FATAL_ERROR "Cannot remove ${file}")
    endif()
  else()
    message(STATUS "Already gone: ${file}")
  endif()
  get_filename_component(folder "${file}" DIRECTORY)
  get_filename_component(name "${folder}" NAME)
  if(name STREQUAL "zivolo")
    list(APPEND own_folders "${folder}")
  endif()
endforeach()
list(REMOVE_DUPLICATES own_folders)
foreach(folder IN LISTS own_folders)
  file(GLOB left "${folder}/*")
  if(IS_DIRECTORY "${folder}" AND NOT left)
    message(STATUS "Removing: ${folder}")
    file(REMOVE_RECURSE "${folder}")
  endif()
endforeach()

# The folders the install created, the deepest first so that a parent is
# empty once its children are gone.
if(FOLDERS_RECORD AND EXISTS "${FOLDERS_RECORD}")
  file(STRINGS "${FOLDERS_RECORD}" created)
  set(by_depth "")
  foreach(folder IN LISTS created)
    string(REGEX REPLACE "[^/]" "" slashes "${folder}")
    string(LENGTH "${slashes}" depth)
    math(EXPR key "10000 - ${depth}")
    list(APPEND by_depth "${key}|${folder}")
  endforeach()
  list(SORT by_depth COMPARE NATURAL)
  foreach(entry IN LISTS by_depth)
    string(REGEX REPLACE "^[0-9]+\\|" "" folder "${entry}")
    if(IS_SYMLINK "${folder}" OR NOT IS_DIRECTORY "${folder}")
      continue()
    endif()
    file(GLOB left LIST_DIRECTORIES true "${folder}/*" "${folder}/.*")
    if(left)
      message(STATUS "Kept (not empty): ${folder}")
    else()
      message(STATUS "Removing: ${folder}")
      file(REMOVE_RECURSE "${folder}")
    endif()
  endforeach()
  file(REMOVE "${FOLDERS_RECORD}")
endif()
