# Installing like a Debian program: the manual pages, the desktop entry and its icon, the copyright
# file and changelog, and the rules `cpack -G DEB` builds zorva_VERSION_ARCH.deb from. Included from
# the top-level CMakeLists.txt after the programs are defined.

find_package(Python3 REQUIRED COMPONENTS Interpreter)
find_program(ZORVA_GZIP gzip REQUIRED)

set(zorva_packaging_dir ${CMAKE_CURRENT_LIST_DIR})
set(zorva_staged ${CMAKE_BINARY_DIR}/packaging)

# The changelog's latest entry names the version and the maintainer. Its version must be the project's,
# so a version raised in one place without an entry in the other stops here rather than shipping.
file(STRINGS ${zorva_packaging_dir}/changelog zorva_changelog_lines)
list(GET zorva_changelog_lines 0 zorva_changelog_top)
if(NOT zorva_changelog_top MATCHES "^zorva \\(([^)]+)\\) ")
  message(FATAL_ERROR "packaging/changelog: the first line is not a 'zorva (VERSION) ...' entry")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "packaging/changelog: its latest entry is for ${CMAKE_MATCH_1}, but the project "
                      "version is ${PROJECT_VERSION}; add an entry for ${PROJECT_VERSION}")
endif()
foreach(line IN LISTS zorva_changelog_lines)
  if(line MATCHES "^ -- (.+ <[^>]+>)  ")
    set(zorva_maintainer "${CMAKE_MATCH_1}")
    break()
  endif()
endforeach()
if(NOT zorva_maintainer)
  message(FATAL_ERROR "packaging/changelog: no ' -- NAME <ADDRESS>  DATE' line")
endif()

# --- files made at build time: compressed as Debian wants (-n: no name or time stamp inside) -----------
set(zorva_staged_files)
function(zorva_gzip source gzipped)
  get_filename_component(folder ${gzipped} DIRECTORY)
  add_custom_command(OUTPUT ${gzipped}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    COMMAND ${ZORVA_GZIP} -9 -n -c ${source} > ${gzipped}
    DEPENDS ${source}
    VERBATIM)
  set(zorva_staged_files ${zorva_staged_files} ${gzipped} PARENT_SCOPE)
endfunction()

set(zorva_manual_pages zorva-axis)
if(ZORVA_BUILD_WINDOW)
  list(APPEND zorva_manual_pages zorva)
endif()
foreach(page IN LISTS zorva_manual_pages)
  configure_file(${CMAKE_SOURCE_DIR}/docs/man/${page}.1.in ${zorva_staged}/man/${page}.1 @ONLY)
  zorva_gzip(${zorva_staged}/man/${page}.1 ${zorva_staged}/man/${page}.1.gz)
  install(FILES ${zorva_staged}/man/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

zorva_gzip(${zorva_packaging_dir}/changelog ${zorva_staged}/doc/changelog.gz)
install(FILES ${zorva_staged}/doc/changelog.gz ${zorva_packaging_dir}/copyright
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

if(ZORVA_BUILD_WINDOW)
  install(FILES ${CMAKE_SOURCE_DIR}/data/zorva.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

  # The icon, drawn afresh at each size of the hicolor theme (named zorva, as the desktop entry's Icon=).
  set(zorva_icon_sizes 16 24 32 48 64 128 256)
  set(zorva_icons)
  foreach(size IN LISTS zorva_icon_sizes)
    list(APPEND zorva_icons ${zorva_staged}/icons/${size}x${size}/apps/zorva.png)
  endforeach()
  add_custom_command(OUTPUT ${zorva_icons}
    COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/data/make-icon.py ${zorva_staged}/icons ${zorva_icon_sizes}
    DEPENDS ${CMAKE_SOURCE_DIR}/data/make-icon.py
    VERBATIM)
  list(APPEND zorva_staged_files ${zorva_icons})
  install(DIRECTORY ${zorva_staged}/icons/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
endif()

add_custom_target(zorva_packaging_files ALL DEPENDS ${zorva_staged_files})

# --- the Debian package ------------------------------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zorva)
set(CPACK_PACKAGE_VENDOR "The ZORVA developers")
set(CPACK_PACKAGE_CONTACT "${zorva_maintainer}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "find the axis of mirror symmetry of a picture")
set(CPACK_PACKAGE_DESCRIPTION
"ZORVA finds the axis of mirror symmetry of a picture and shows it in a
small window: the picture, the axis drawn over it as a dashed white-and-red
line, and the time the analysis took.

zorva-axis runs the same analysis without a window, for scripts and for
batches of any size: plain or JSON lines, a free search for the axis of a
photograph at any angle, and the axis drawn across the whole picture.

Both read JPEG, PNG, BMP and TGA files.

The Python 3 package zorva (import zorva) runs the same analyses on files
and NumPy arrays, draws the overlays, and with zorva.dask runs collections
of pictures on a Dask cluster.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${zorva_maintainer}")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The dependencies are the shared libraries the programs really link, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(ZORVA_PYTHON_BUILT)
  # The Python package's extension is built for this one interpreter version (its file name says
  # cpython-3XY) and needs NumPy; zorva.dask needs Dask's distributed scheduler, which is optional.
  string(REPLACE "." ";" zorva_python_version_parts ${ZORVA_PYTHON_VERSION})
  list(GET zorva_python_version_parts 0 zorva_python_major)
  list(GET zorva_python_version_parts 1 zorva_python_minor)
  math(EXPR zorva_python_next_minor "${zorva_python_minor} + 1")
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "python3 (>= ${ZORVA_PYTHON_VERSION}~), python3 (<< ${zorva_python_major}.${zorva_python_next_minor}), python3-numpy")
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "python3-distributed")
  # Removing the package also removes the byte code Python wrote beside the package's sources.
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${zorva_packaging_dir}/prerm)
endif()
set(CPACK_STRIP_FILES ON)
# Debian's permissions whatever the builder's umask: 755 folders, 644 control files.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
