# Installing like a Debian program: the manual pages, the desktop entry and its icon, beside the
# programs and the Python package (whose rules are with their targets). `cmake --install` puts them under
# any prefix; the Debian packages (debian/) take them from an install into debian/tmp and hand each to
# its package and its debhelper tool. Included from the top-level CMakeLists.txt after the programs are
# defined.

find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(zorva_staged ${CMAKE_BINARY_DIR}/packaging)

# debian/changelog's latest entry names the version the packages get. It must be the project's, so a
# version raised in one place without an entry in the other stops here rather than shipping.
file(STRINGS ${CMAKE_SOURCE_DIR}/debian/changelog zorva_changelog_top LIMIT_COUNT 1)
if(NOT zorva_changelog_top MATCHES "^zorva \\(([^)]+)\\) ")
  message(FATAL_ERROR "debian/changelog: the first line is not a 'zorva (VERSION) ...' entry")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "debian/changelog: its latest entry is for ${CMAKE_MATCH_1}, but the project "
                      "version is ${PROJECT_VERSION}; add an entry for ${PROJECT_VERSION}")
endif()

# The manual pages, with the version filled in; compressing them is the packaging's part.
set(zorva_manual_pages zorva-axis)
if(ZORVA_BUILD_WINDOW)
  list(APPEND zorva_manual_pages zorva)
endif()
foreach(page IN LISTS zorva_manual_pages)
  configure_file(${CMAKE_SOURCE_DIR}/docs/man/${page}.1.in ${zorva_staged}/man/${page}.1 @ONLY)
  install(FILES ${zorva_staged}/man/${page}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

set(zorva_staged_files)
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
