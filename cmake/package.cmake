# The Debian package (`make package` -> orvane_<version>_<arch>.deb): the `cmake --install`
# layout under /usr, plus what a packaged program owes its users: manual pages, the
# software-centre entry, the licences with a machine-readable copyright file, a changelog.
# Included from the top-level CMakeLists.txt after the programs are defined.

# Placeholders until the project has its own: whoever answers for the package, and where the
# software centre fetches the screenshot from.
set(ORVANE_MAINTAINER "The Orvane developers <maintainers@orvane.org>")
set(ORVANE_SCREENSHOT_URL "https://orvane.org/screenshots/sky-map.png")

# The program's licence lives in one place, LICENSE at the top of the tree: its first line
# is "SPDX-License-Identifier: <id>" (the metainfo's project_license) and its "Copyright ..."
# lines name the holders. The copyright file names the licence as Debian does, MIT's text
# being "Expat" there, and carries that text once for every file under it.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
if(NOT licence MATCHES "^SPDX-License-Identifier: ([^ \n]+)\n")
  message(FATAL_ERROR "LICENSE must start with the line \"SPDX-License-Identifier: <id>\"")
endif()
set(ORVANE_LICENSE ${CMAKE_MATCH_1})
if(ORVANE_LICENSE STREQUAL "MIT")
  set(ORVANE_DEBIAN_LICENSE Expat)
else()
  message(FATAL_ERROR "LICENSE names ${ORVANE_LICENSE}: cmake/debian/copyright.in has no text "
                      "for it (it carries the MIT text, as Debian's \"Expat\")")
endif()
string(REGEX MATCHALL "\nCopyright [^\n]*" holders "${licence}")
if(NOT holders)
  message(FATAL_ERROR "LICENSE names no copyright holder (a line \"Copyright ...\")")
endif()
list(TRANSFORM holders REPLACE "^\nCopyright (\\([cC]\\) )?" "")
list(JOIN holders "\n " ORVANE_COPYRIGHT)

execute_process(COMMAND date -u -R -d "${ORVANE_RELEASE_DATE} 12:00"
  OUTPUT_VARIABLE ORVANE_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE
  COMMAND_ERROR_IS_FATAL ANY)

set(gen ${CMAKE_BINARY_DIR}/package)
configure_file(${PROJECT_SOURCE_DIR}/app/desktop/org.orvane.Orvane.metainfo.xml.in
  ${gen}/org.orvane.Orvane.metainfo.xml @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/copyright.in ${gen}/copyright @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in ${gen}/changelog @ONLY)

# Debian wants manual pages and changelogs compressed, reproducibly (-n: no name, no time).
set(compressed)
function(orvane_gzip source output)
  add_custom_command(OUTPUT ${output}
    COMMAND sh -c "gzip -9n -c \"$0\" > \"$1\"" ${source} ${output}
    DEPENDS ${source} VERBATIM)
  set(compressed ${compressed} ${output} PARENT_SCOPE)
endfunction()
orvane_gzip(${gen}/changelog ${gen}/changelog.gz)
set(man_pages)
foreach(program orvane orvane-server)
  if(TARGET ${program})
    orvane_gzip(${PROJECT_SOURCE_DIR}/app/desktop/${program}.1 ${gen}/${program}.1.gz)
    list(APPEND man_pages ${gen}/${program}.1.gz)
  endif()
endforeach()
add_custom_target(orvane_package_files ALL DEPENDS ${compressed})

# Everything the package ships, so `make package` builds no test and no benchmark.
add_custom_target(orvane_shipped)
add_dependencies(orvane_shipped orvane-server orvane_page orvane_data orvane_package_files)
if(TARGET orvane)
  add_dependencies(orvane_shipped orvane)
endif()

if(man_pages)
  install(FILES ${man_pages} DESTINATION share/man/man1)
endif()
if(TARGET orvane)
  # The software-centre entry describes the desktop program, launched by its menu entry.
  install(FILES ${gen}/org.orvane.Orvane.metainfo.xml DESTINATION share/metainfo)
endif()
# Every data licence in data/ ships, whichever data files arrive later.
file(GLOB data_licences CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/data/LICENSE-*)
install(FILES ${gen}/copyright ${gen}/changelog.gz ${PROJECT_SOURCE_DIR}/LICENSE
  ${data_licences} ${PROJECT_SOURCE_DIR}/README.md
  DESTINATION share/doc/orvane)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT ${ORVANE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${ORVANE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "real-time polar sky map for a fixed observer location")
# The long description; CPack puts the summary above it and indents it as a control field.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Orvane shows, live, a polar map of the sky above one observer: the Sun, the
Moon, the five naked-eye planets, the catalogue stars and the artificial
satellites above the horizon. It predicts the passes of any satellite over the
coming 14 or 30 days; satellite element sets are downloaded at start-up and
every six hours.

The desktop program orvane opens one window; orvane-server serves the same
page and its HTTP API on 127.0.0.1:13742 for a browser on this computer.")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Run-time dependencies come from the binaries themselves (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR "")
include(CPack)

add_test(NAME package COMMAND ${PROJECT_SOURCE_DIR}/app/tests/package_test.sh ${CMAKE_BINARY_DIR})
# The unpacked server needs 127.0.0.1:13742, like every test of the real binaries.
set_tests_properties(package PROPERTIES RESOURCE_LOCK port13742 TIMEOUT 900
  SKIP_RETURN_CODE 77)
