# Installing Zivolo as Linux desktops expect, and its Debian package:
# both programs (stripped in a Release install), a desktop entry naming the
# installed program by its full path, icons in the hicolor theme at the sizes
# desktops use, AppStream metainfo, man pages, the copyright and changelog,
# an `uninstall` target, and `cpack -G DEB`. See docs/install.md.
include(GNUInstallDirs)

set(ZIVOLO_APP_ID io.github.zivolo.Zivolo)
set(ZIVOLO_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)

# --- Icons: drawn for each size from the program's own picture ---------------
find_package(ZLIB REQUIRED)
add_executable(icon_png tools/icon_png.cpp)
target_link_libraries(icon_png PRIVATE zivolo_screen ZLIB::ZLIB zivolo_warnings)
set(ZIVOLO_ICON_SIZES 16 24 32 48 64 128 256)
set(ZIVOLO_ICON_PNGS "")
foreach(size IN LISTS ZIVOLO_ICON_SIZES)
  set(png ${ZIVOLO_GENERATED_DIR}/icons/${size}x${size}/${ZIVOLO_APP_ID}.png)
  add_custom_command(
    OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ZIVOLO_GENERATED_DIR}/icons/${size}x${size}
    COMMAND icon_png ${png} ${size}
    DEPENDS icon_png
    COMMENT "Drawing the ${size}x${size} icon")
  list(APPEND ZIVOLO_ICON_PNGS ${png})
endforeach()
add_custom_target(zivolo_icons ALL DEPENDS ${ZIVOLO_ICON_PNGS})

# --- Compressed documents, as Debian installs them -------------------------
# gzip -n: no name or time inside, so the same sources give the same bytes.
set(ZIVOLO_MAN_PAGES zivolo.1 zivolo-render.1)
set(ZIVOLO_GZIPPED "")
function(zivolo_gzip source name)
  set(copy ${ZIVOLO_GENERATED_DIR}/gz/${name})
  add_custom_command(
    OUTPUT ${copy}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy}
    COMMAND gzip -9nf ${copy}
    DEPENDS ${source}
    COMMENT "Compressing ${name}")
  set(ZIVOLO_GZIPPED ${ZIVOLO_GZIPPED} ${copy}.gz PARENT_SCOPE)
endfunction()
# The man pages and the metainfo say the project's version: written with it
# (their @PROJECT_VERSION@) into the build tree, and installed from there.
# zivolo-render's OPTIONS and formats are then filled in at build time from
# the options' table (tools/render_reference).
foreach(page IN LISTS ZIVOLO_MAN_PAGES)
  if(page STREQUAL "zivolo-render.1")
    set(template ${ZIVOLO_GENERATED_DIR}/man-template/${page})
    configure_file(data/${page} ${template} @ONLY)
    add_custom_command(
      OUTPUT ${ZIVOLO_GENERATED_DIR}/man/${page}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${ZIVOLO_GENERATED_DIR}/man
      COMMAND render_reference --man ${template} ${ZIVOLO_GENERATED_DIR}/man/${page}
      DEPENDS render_reference ${template}
      COMMENT "Writing the options into ${page}")
  else()
    configure_file(data/${page} ${ZIVOLO_GENERATED_DIR}/man/${page} @ONLY)
  endif()
  zivolo_gzip(${ZIVOLO_GENERATED_DIR}/man/${page} ${page})
endforeach()
# Software centres fetch the metainfo's screenshot from the web: where the
# start screen (docs/start-screen.png) is published.
set(ZIVOLO_SCREENSHOT_URL
  "https://raw.githubusercontent.com/zivolo/zivolo/main/docs/start-screen.png"
  CACHE STRING "Address of docs/start-screen.png for the AppStream metainfo")
configure_file(data/${ZIVOLO_APP_ID}.metainfo.xml
  ${ZIVOLO_GENERATED_DIR}/metainfo/${ZIVOLO_APP_ID}.metainfo.xml @ONLY)
# The changelog is the package's history, written by hand: its newest entry
# must be this version, or the package would say two versions.
file(STRINGS packaging/changelog zivolo_changelog_top LIMIT_COUNT 1)
string(REPLACE "." "\\." zivolo_version_pattern "${PROJECT_VERSION}")
if(NOT zivolo_changelog_top MATCHES "^zivolo \\(${zivolo_version_pattern}\\) ")
  message(FATAL_ERROR "packaging/changelog begins \"${zivolo_changelog_top}\": "
    "its newest entry must be for version ${PROJECT_VERSION}, the version of project()")
endif()
zivolo_gzip(${PROJECT_SOURCE_DIR}/packaging/changelog changelog)
add_custom_target(zivolo_docs ALL DEPENDS ${ZIVOLO_GZIPPED})

# --- What the install writes -------------------------------------------------
# Where each part goes, below the prefix; the list is also what the install
# looks at to note the folders it creates (cmake/InstallFolders.cmake).
set(zivolo_menu_folder ${CMAKE_INSTALL_DATADIR}/applications)
set(zivolo_metainfo_folder ${CMAKE_INSTALL_DATADIR}/metainfo)
set(zivolo_man_folder ${CMAKE_INSTALL_MANDIR}/man1)
set(zivolo_folders ${CMAKE_INSTALL_BINDIR} ${zivolo_menu_folder} ${zivolo_metainfo_folder}
  ${zivolo_man_folder} ${CMAKE_INSTALL_DOCDIR})
foreach(size IN LISTS ZIVOLO_ICON_SIZES)
  list(APPEND zivolo_folders ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
set(ZIVOLO_FOLDERS_RECORD ${CMAKE_BINARY_DIR}/install_folders.txt)
install(CODE "
  set(DESTINATIONS [==[${zivolo_folders}]==])
  set(FOLDERS_RECORD [==[${ZIVOLO_FOLDERS_RECORD}]==])
  include([==[${PROJECT_SOURCE_DIR}/cmake/InstallFolders.cmake]==])")

# A Release install strips the programs unless told otherwise
# (`cmake --install --strip` strips any build type).
install(CODE "
  if(NOT DEFINED CMAKE_INSTALL_DO_STRIP AND CMAKE_INSTALL_CONFIG_NAME STREQUAL \"Release\")
    set(CMAKE_INSTALL_DO_STRIP 1)
  endif()")
install(TARGETS zivolo zivolo-render RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
configure_file(cmake/InstallDesktopEntry.cmake.in
  ${CMAKE_BINARY_DIR}/InstallDesktopEntry.cmake @ONLY)
install(SCRIPT ${CMAKE_BINARY_DIR}/InstallDesktopEntry.cmake)
foreach(size IN LISTS ZIVOLO_ICON_SIZES)
  install(FILES ${ZIVOLO_GENERATED_DIR}/icons/${size}x${size}/${ZIVOLO_APP_ID}.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${ZIVOLO_GENERATED_DIR}/metainfo/${ZIVOLO_APP_ID}.metainfo.xml
  DESTINATION ${zivolo_metainfo_folder})
foreach(page IN LISTS ZIVOLO_MAN_PAGES)
  install(FILES ${ZIVOLO_GENERATED_DIR}/gz/${page}.gz DESTINATION ${zivolo_man_folder})
endforeach()
install(FILES packaging/copyright ${ZIVOLO_GENERATED_DIR}/gz/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -DMANIFEST=${CMAKE_BINARY_DIR}/install_manifest.txt
    -DFOLDERS_RECORD=${ZIVOLO_FOLDERS_RECORD}
    -P ${PROJECT_SOURCE_DIR}/cmake/Uninstall.cmake
  COMMENT "Removing what the last install from this build folder wrote")

# --- The Debian package: cpack -G DEB (scripts/package-deb.sh) --------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zivolo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/PackageStrip.cmake)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "composer for single-voice PC speaker music")
# One text with its own line breaks; CPack indents the lines, and an empty
# line becomes Debian's " ." paragraph break.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Zivolo is a small composer for single-voice music on an emulated PC\n"
  "speaker. It runs full screen in a 640x480, 16-colour picture and is\n"
  "worked with the mouse alone: each click on the three-octave piano or a\n"
  "rest button sounds the note at once and writes it, with the chosen\n"
  "length, into the song. The song plays back in a loop while you keep\n"
  "working, can be stepped through and edited, and is saved to song.txt in\n"
  "the current folder.\n"
  "\n"
  "zivolo-render plays a song file as Zivolo does and writes the sound to\n"
  "a WAV, FLAC or Ogg Vorbis file, or the notes to a Standard MIDI File,\n"
  "an RTTTL ring tone, a table of the tones (CSV) or a song file. It also\n"
  "makes songs from MIDI files and RTTTL ring tones.")
set(ZIVOLO_MAINTAINER "Zivolo maintainers <maintainers@users.noreply.c-seed-9b409533.example>"
  CACHE STRING "Maintainer field of the Debian package")
set(CPACK_PACKAGE_CONTACT "${ZIVOLO_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZIVOLO_MAINTAINER}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries' packages, worked out from the binaries by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)

if(ZIVOLO_BUILD_TESTS)
  add_subdirectory(tests/packaging)
endif()
