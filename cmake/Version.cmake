# One version for everything that says it: project(zivolo VERSION ...) in the
# top CMakeLists.txt. The build writes it into ZivoloVersion.h (both
# programs' --version), the man pages, the AppStream metainfo and the Debian
# package (cmake/Install.cmake); the web build, a CMake project of its own,
# reads it from the same line. The start screen's title "Zivolo : v1.0" is
# part of the picture, not a version field, and stays as it is drawn.

# zivolo_project_version(VAR): the version the top CMakeLists.txt declares.
function(zivolo_project_version var)
  set(top ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../CMakeLists.txt)
  file(STRINGS ${top} line REGEX "^project\\(zivolo VERSION [0-9.]+" LIMIT_COUNT 1)
  string(REGEX REPLACE "^project\\(zivolo VERSION ([0-9.]+).*" "\\1" version "${line}")
  if(NOT version MATCHES "^[0-9]+(\\.[0-9]+)*$")
    message(FATAL_ERROR "No version in the project() line of ${top}")
  endif()
  set(${var} ${version} PARENT_SCOPE)
endfunction()

# zivolo_version_header(VERSION DIR): DIR/ZivoloVersion.h, saying VERSION.
function(zivolo_version_header version dir)
  set(PROJECT_VERSION ${version})
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/ZivoloVersion.h.in ${dir}/ZivoloVersion.h @ONLY)
endfunction()
