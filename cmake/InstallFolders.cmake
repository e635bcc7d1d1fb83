# Part of the install script (see Install.cmake), run before anything is
# installed: writes to FOLDERS_RECORD the folders this install is about to
# create, those below the prefix that do not exist yet, so that the
# `uninstall` target can remove them again once they are empty. Folders that
# were there before (a shared bin, share/applications or the icon theme) are
# never listed, so they stay.
#
#   DESTINATIONS    the install's destination folders, relative to the prefix
#                   (or absolute)
#   FOLDERS_RECORD  the file to write
#
# Folders that an earlier install from this build folder created and that
# are still there are kept in the list: reinstalling finds them existing, but
# they are still Zivolo's.

get_filename_component(zivolo_root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}" ABSOLUTE)

# zivolo_below(PATH OUT): whether PATH lies strictly below the prefix (a
# plain string comparison: a path may hold any character).
function(zivolo_below path out)
  string(FIND "${path}" "${zivolo_root}/" at)
  if(at EQUAL 0)
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

set(zivolo_created "")
if(EXISTS "${FOLDERS_RECORD}")
  file(STRINGS "${FOLDERS_RECORD}" zivolo_earlier)
  foreach(folder IN LISTS zivolo_earlier)
    zivolo_below("${folder}" below)
    if(below AND IS_DIRECTORY "${folder}" AND NOT IS_SYMLINK "${folder}")
      list(APPEND zivolo_created "${folder}")
    endif()
  endforeach()
endif()
foreach(destination IN LISTS DESTINATIONS)
  if(IS_ABSOLUTE "${destination}")
    get_filename_component(folder "$ENV{DESTDIR}${destination}" ABSOLUTE)
  else()
    get_filename_component(folder "${zivolo_root}/${destination}" ABSOLUTE)
  endif()
  # Up from the destination, every folder strictly below the prefix that is
  # not there yet.
  zivolo_below("${folder}" below)
  while(below AND NOT EXISTS "${folder}" AND NOT IS_SYMLINK "${folder}")
    list(APPEND zivolo_created "${folder}")
    get_filename_component(folder "${folder}" DIRECTORY)
    zivolo_below("${folder}" below)
  endwhile()
endforeach()
list(REMOVE_DUPLICATES zivolo_created)
list(JOIN zivolo_created "\n" zivolo_lines)
file(WRITE "${FOLDERS_RECORD}" "${zivolo_lines}\n")
