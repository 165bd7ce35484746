# The Debian package: install rules for the layout a Debian administrator expects, and CPack's DEB generator.
# `cpack -G DEB --config build/CPackConfig.cmake` (scripts/make-package.sh) packs what the normal build made;
# nothing is compiled again. The build folder's own installation (build/Tallywick/) is untouched by this file.
#
#   /usr/lib/tallywick/        the installation folder: programs, plug-ins (DLL/), ODBC driver (odbc/), the
#                              printer driver package (driver/), and links Settings -> /etc/tallywick,
#                              Joblog -> /var/lib/tallywick/Joblog, Manual, icons
#   /usr/bin/                  tallywick, tallyctl
#   /etc/tallywick/            machine settings (conffiles); RegSetting.ini, which the program and the collector
#                              write, links to /var/lib/tallywick
#   /var/lib/tallywick/Joblog  shared job logs and the collector's state (user and group tallywick, postinst)
#   /usr/share/tallywick/      both catalogues, the job log template, the manual, the demo fleet
#   /usr/share/ppd/tallywick/  the PPDs, where CUPS lists them
#   /lib/systemd/system/       tallywick-collect.service (as user tallywick), the report service and timer
#   /usr/lib/systemd/user/     the user units for single-user machines
# docs/packaging.md says why.

set(TALLYWICK_PROGRAM_DIR /usr/lib/tallywick)
set(share /usr/share/tallywick)
set(etc /etc/tallywick)
set(staging ${CMAKE_BINARY_DIR}/package)
file(MAKE_DIRECTORY ${staging})

# Programs and plug-ins. Install rules never change the build's own files; CMake rewrites the copies' run
# paths (none are needed here).
install(TARGETS Tallywick tallyctl tallywick-report tallywick-decode tallywick-printer-sim-staged
        RUNTIME DESTINATION ${TALLYWICK_PROGRAM_DIR})
foreach(family ${TALLYWICK_PLUGIN_FAMILIES})
    install(TARGETS tallywick_plugin_${family} LIBRARY DESTINATION ${TALLYWICK_PROGRAM_DIR}/DLL/${family})
    file(GLOB data ${PROJECT_SOURCE_DIR}/install/DLL/${family}/*.ini)
    install(FILES ${data} DESTINATION ${TALLYWICK_PROGRAM_DIR}/DLL/${family})
endforeach()
install(TARGETS tallywick_odbc LIBRARY DESTINATION ${TALLYWICK_PROGRAM_DIR}/odbc)
install(TARGETS Lumo LIBRARY DESTINATION ${TALLYWICK_PROGRAM_DIR}/driver)
install(FILES ${PROJECT_SOURCE_DIR}/tools/driver/orvan-lf.drv ${PROJECT_SOURCE_DIR}/tools/driver/orvan-lf.ini
        DESTINATION ${TALLYWICK_PROGRAM_DIR}/driver)

# The driver registration beside the program, naming the installed driver.
set(TALLYWICK_ODBC_DRIVER_NAME "Microsoft Access Driver (*.mdb)")
set(TALLYWICK_ODBC_DRIVER_FILE ${TALLYWICK_PROGRAM_DIR}/odbc/libtallywick_odbc.so)
configure_file(${PROJECT_SOURCE_DIR}/platform/odbc/odbcinst.ini.in ${staging}/odbcinst.ini @ONLY)
install(FILES ${staging}/odbcinst.ini DESTINATION ${TALLYWICK_PROGRAM_DIR}/odbc)

# Machine settings. The installation record names no language: each user gets the language of their locale
# until the administrator fixes one (docs/settings.md).
file(READ ${PROJECT_SOURCE_DIR}/install/Settings/registry.ini.in hive)
string(REPLACE "Language=sz:@TALLYWICK_LANGUAGE_NAME@"
       "; Language=sz:English or Language=sz:Japanese fixes the language for every user; without it each\n; user gets the language of their locale (LANG, LC_MESSAGES)."
       hive "${hive}")
file(WRITE ${staging}/registry.ini "${hive}")
install(FILES ${PROJECT_SOURCE_DIR}/install/Settings/Setting.ini ${PROJECT_SOURCE_DIR}/install/Settings/L_Font.ini
              ${staging}/registry.ini
        DESTINATION ${etc} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# Catalogues and other data that no administrator edits.
install(FILES ${PROJECT_SOURCE_DIR}/install/Settings/L_Const.ini ${PROJECT_SOURCE_DIR}/install/Settings/Manual.ini
        DESTINATION ${share}/Settings)
install(FILES ${PROJECT_SOURCE_DIR}/install/Settings/Localize.ini DESTINATION ${share}/Settings/en)
install(FILES ${PROJECT_SOURCE_DIR}/install/ja/Localize.ini DESTINATION ${share}/Settings/ja)
install(FILES ${TALLYWICK_DIST_DIR}/Joblog/BASE.mdb DESTINATION ${share})
file(GLOB manual ${PROJECT_SOURCE_DIR}/docs/manual/*.html ${PROJECT_SOURCE_DIR}/docs/manual/*.css)
install(FILES ${manual} DESTINATION ${share}/Manual)

# The demo: the simulator's fleet and a printer table naming the installed driver package.
set(DRIVER_DIR ${TALLYWICK_PROGRAM_DIR}/driver)
configure_file(${PROJECT_SOURCE_DIR}/tools/printer-sim/demo-printers.ini.in ${staging}/demo-printers.ini @ONLY)
install(FILES ${PROJECT_SOURCE_DIR}/tools/printer-sim/demo-fleet.ini ${staging}/demo-printers.ini
              ${PROJECT_SOURCE_DIR}/install/demo/PriceList.txt ${PROJECT_SOURCE_DIR}/install/demo/AccountRules.txt
        DESTINATION ${share}/demo)

# PPDs where CUPS lists them (lpadmin -m), naming the installed driver package.
foreach(MODEL "Kavra 640" "Kavra 1100" "Lusen 24" "Morvi 44" "Nesto 64" "Pirra 36")
    string(TOLOWER "orvan-${MODEL}" ppd_name)
    string(REPLACE " " "-" ppd_name "${ppd_name}")
    string(TOUPPER "${MODEL}" PCFILE)
    string(REPLACE " " "" PCFILE "${PCFILE}")
    string(SUBSTRING "${PCFILE}" 0 8 PCFILE)
    set(PCFILE "${PCFILE}.PPD")
    configure_file(${PROJECT_SOURCE_DIR}/tools/driver/orvan-lf.ppd.in ${staging}/ppd/${ppd_name}.ppd @ONLY)
endforeach()
install(DIRECTORY ${staging}/ppd/ DESTINATION /usr/share/ppd/tallywick)

# Units: the system collector as user tallywick, and the user units as the build folder has them.
set(TALLYWICK_DIST_DIR_SAVED ${TALLYWICK_DIST_DIR})
set(TALLYWICK_DIST_DIR ${TALLYWICK_PROGRAM_DIR})
configure_file(${PROJECT_SOURCE_DIR}/install/systemd/system/tallywick-collect.service.in
               ${staging}/system/tallywick-collect.service @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/install/systemd/system/tallywick-report.service.in
               ${staging}/system/tallywick-report.service @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/install/systemd/tallywick-collect.service.in
               ${staging}/user/tallywick-collect.service @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/install/systemd/tallywick-report.service.in
               ${staging}/user/tallywick-report.service @ONLY)
set(TALLYWICK_DIST_DIR ${TALLYWICK_DIST_DIR_SAVED})
# Installed where systemd finds units, they are enabled by name: no "systemctl link" of a folder's unit file.
foreach(unit system/tallywick-report.service user/tallywick-collect.service user/tallywick-report.service)
    file(READ ${staging}/${unit} text)
    string(REGEX REPLACE "#   systemctl (--user )?link [^\n]*\n" "" text "${text}")
    string(REPLACE "enable --now ${TALLYWICK_PROGRAM_DIR}/systemd/system/" "enable --now " text "${text}")
    string(REPLACE "enable --now ${TALLYWICK_PROGRAM_DIR}/systemd/" "enable --now " text "${text}")
    file(WRITE ${staging}/${unit} "${text}")
endforeach()
install(FILES ${staging}/system/tallywick-collect.service ${staging}/system/tallywick-report.service
              ${PROJECT_SOURCE_DIR}/install/systemd/system/tallywick-report.timer
        DESTINATION /lib/systemd/system)
install(FILES ${staging}/user/tallywick-collect.service ${staging}/user/tallywick-report.service
              ${PROJECT_SOURCE_DIR}/install/systemd/tallywick-report.timer
        DESTINATION /usr/lib/systemd/user)

# The menu entry and the icons.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/tallywick.desktop DESTINATION /usr/share/applications)
install(DIRECTORY ${TALLYWICK_DIST_DIR}/icons/ DESTINATION /usr/share/icons)

# Documentation Debian asks of every package (the version has no Debian revision: a native package).
string(TIMESTAMP changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE ${staging}/changelog
     "tallywick (${PROJECT_VERSION}) stable; urgency=medium\n\n"
     "  * Tallywick ${PROJECT_VERSION}, built from the source tree.\n\n"
     " -- Tallywick developers <tallywick@example.com>  ${changelog_date}\n")
install(CODE "execute_process(COMMAND gzip -n -9 -f -k \"${staging}/changelog\" COMMAND_ERROR_IS_FATAL ANY)")
install(FILES ${staging}/changelog.gz ${PROJECT_SOURCE_DIR}/packaging/debian/copyright
        DESTINATION /usr/share/doc/tallywick)
foreach(page tallyctl tallywick)
    install(CODE "execute_process(COMMAND gzip -n -9 -c \"${PROJECT_SOURCE_DIR}/packaging/man/${page}.1\"
                                  OUTPUT_FILE \"${staging}/${page}.1.gz\" COMMAND_ERROR_IS_FATAL ANY)")
    install(FILES ${staging}/${page}.1.gz DESTINATION /usr/share/man/man1)
endforeach()

# The links that make /usr/lib/tallywick an installation folder as the program knows it.
install(CODE "
    set(root \"\$ENV{DESTDIR}\")
    file(MAKE_DIRECTORY \"\${root}/usr/bin\" \"\${root}${etc}\")
    foreach(pair
            \"${TALLYWICK_PROGRAM_DIR}/Settings|${etc}\"
            \"${TALLYWICK_PROGRAM_DIR}/Joblog|/var/lib/tallywick/Joblog\"
            \"${TALLYWICK_PROGRAM_DIR}/Manual|../../share/tallywick/Manual\"
            \"${TALLYWICK_PROGRAM_DIR}/icons|../../share/icons\"
            \"/usr/bin/tallywick|../lib/tallywick/Tallywick\"
            \"/usr/bin/tallyctl|../lib/tallywick/tallyctl\"
            \"${etc}/Localize.ini|${share}/Settings/en/Localize.ini\"
            \"${etc}/en|${share}/Settings/en\"
            \"${etc}/ja|${share}/Settings/ja\"
            \"${etc}/L_Const.ini|${share}/Settings/L_Const.ini\"
            \"${etc}/Manual.ini|${share}/Settings/Manual.ini\"
            \"${etc}/RegSetting.ini|/var/lib/tallywick/RegSetting.ini\")
        string(REPLACE \"|\" \";\" pair \"\${pair}\")
        list(GET pair 0 link)
        list(GET pair 1 target)
        file(REMOVE \"\${root}\${link}\")
        file(CREATE_LINK \"\${target}\" \"\${root}\${link}\" SYMBOLIC)
    endforeach()
")

# CPack: one binary package for this machine's architecture; library dependencies from dpkg-shlibdeps, the
# rest by name.
# Packing builds only what the package holds (scripts/make-package.sh builds it first), never the tests.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tallywick)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Tallywick developers <tallywick@example.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "collects and keeps the job logs of large-format printers")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Tallywick polls the large-format printers a shop watches, stores each\n"
    "printer's job records in a job log of its own and shows them in a job log\n"
    "viewer. tallyctl collects without a desktop and exports, totals and reports\n"
    "the logs. A system service collects for every user of the machine.")
# Every destination is absolute; the prefix only names the one folder CPack makes by itself.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Through the installation folder's own links, dpkg-shlibdeps would look for our plug-ins' libraries.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${TALLYWICK_PROGRAM_DIR})
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser, odbcinst, fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "cups-client, fonts-ipafont-gothic")
# The scheduler that lists our PPDs for lpadmin -m; the driver of the job store server.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "cups, odbc-postgresql")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
file(WRITE ${staging}/conffiles "${etc}/Setting.ini\n${etc}/L_Font.ini\n${etc}/registry.ini\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/packaging/debian/postinst ${PROJECT_SOURCE_DIR}/packaging/debian/prerm
    ${PROJECT_SOURCE_DIR}/packaging/debian/postrm ${staging}/conffiles)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/deb)
include(CPack)
