# Installing and packaging. Each edition is a component and a Debian package of its own, so that
# the terminal edition never pulls in SDL: `marzabelquintor` and, when the window edition is
# built, `marzabelquintor-sdl`. Each installs its program in games/ (/usr/games in the package,
# which is on PATH), its Spanish manual page in section 6, its copyright file and changelog, a
# desktop entry, the icon under its own name and AppStream metadata. `cmake --install` installs
# both; `make package` builds one .deb for each.
set(MARZA_PACKAGING ${CMAKE_CURRENT_SOURCE_DIR}/packaging)
set(MARZA_STAGE ${CMAKE_CURRENT_BINARY_DIR}/packaging)
find_program(GZIP_PROGRAM gzip REQUIRED)

# Installs `source` for `component` into `destination` as `name`.gz, compressed the way Debian
# wants it (gzip -9n: best compression, no name or time stamp inside).
function(marza_install_gzipped component source name destination)
  set(copy ${MARZA_STAGE}/${component}/${name})
  add_custom_command(
    OUTPUT ${copy}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy}
    COMMAND ${GZIP_PROGRAM} -9nf ${copy}
    DEPENDS ${source}
    COMMENT "Compressing ${name} for ${component}"
    VERBATIM)
  add_custom_target(gzip_${component}_${name} ALL DEPENDS ${copy}.gz)
  install(FILES ${copy}.gz DESTINATION ${destination} COMPONENT ${component})
endfunction()

# The files of one edition. MARZA_FONT_FILES and MARZA_FONT_LICENSE, when set, add the font's
# paragraphs to the copyright file; the other arguments fill in the AppStream metadata.
function(marza_edition component program appId appName summary editionText)
  set(stage ${MARZA_STAGE}/${component})
  set(MARZA_APP_ID ${appId})
  set(MARZA_APP_NAME ${appName})
  set(MARZA_APP_SUMMARY ${summary})
  set(MARZA_APP_EDITION ${editionText})
  set(MARZA_APP_BINARY ${program})
  configure_file(${MARZA_PACKAGING}/copyright.in ${stage}/copyright @ONLY)
  configure_file(${MARZA_PACKAGING}/metainfo.xml.in ${stage}/${appId}.metainfo.xml @ONLY)

  # Not a package for the Debian archive, so its first changelog entry has no ITP bug to close.
  file(WRITE ${stage}/lintian-overrides "${program}: initial-upload-closes-no-bugs\n")

  install(TARGETS ${program} RUNTIME DESTINATION games COMPONENT ${component})
  install(FILES ${stage}/lintian-overrides DESTINATION share/lintian/overrides RENAME ${program}
          COMPONENT ${component})
  marza_install_gzipped(${component} ${CMAKE_CURRENT_SOURCE_DIR}/man/${program}.6 ${program}.6
                        share/man/man6)
  marza_install_gzipped(${component} ${MARZA_PACKAGING}/changelog changelog.Debian
                        share/doc/${program})
  install(FILES ${stage}/copyright DESTINATION share/doc/${program} COMPONENT ${component})
  install(FILES ${MARZA_PACKAGING}/${appId}.desktop DESTINATION share/applications
          COMPONENT ${component})
  install(FILES ${stage}/${appId}.metainfo.xml DESTINATION share/metainfo COMPONENT ${component})
  install(FILES ${MARZA_PACKAGING}/marzabelquintor.svg
          DESTINATION share/icons/hicolor/scalable/apps RENAME ${program}.svg
          COMPONENT ${component})
  install(FILES ${MARZA_PACKAGING}/marzabelquintor.png DESTINATION share/icons/hicolor/48x48/apps
          RENAME ${program}.png COMPONENT ${component})
endfunction()

set(MARZA_DESCRIPTION_GAME
    "Marzabelquintor es un juego de batalla naval a pantalla completa, con todos\n\
sus textos en castellano: un jugador contra la máquina o dos jugadores con un\n\
mismo teclado, flotas de diez barcos en tableros de 10 x 10 y una tabla con\n\
las dieciséis mejores puntuaciones.")

marza_edition(terminal marzabelquintor invalid.marzabelquintor.marzabelquintor
  "Marzabelquintor" "Batalla naval para el terminal de texto"
  "Se juega en un terminal de texto de 80 columnas por 50 filas; si es más pequeño, el juego le pide ese tamaño al empezar. Dos jugadores pueden jugar también cada uno en su terminal, en una misma máquina o en dos por la red, y el programa de ninguno puede mentir sobre sus respuestas sin que el otro lo descubra.")
set(CPACK_DEBIAN_TERMINAL_PACKAGE_NAME marzabelquintor)
set(CPACK_COMPONENT_TERMINAL_DESCRIPTION "batalla naval para el terminal de texto\n\
${MARZA_DESCRIPTION_GAME}\n\
Dos jugadores pueden jugar también por la red, cada uno en su terminal,\n\
sin que el programa del rival pueda mentir sobre sus respuestas.\n\
Necesita un terminal de 80 x 50 y, para verse como es debido, una\n\
codificación UTF-8.")
set(CPACK_COMPONENTS_ALL terminal)

if(TARGET marzabelquintor-sdl)
  file(READ ${MARZA_PACKAGING}/font_files.txt MARZA_FONT_FILES)
  file(READ ${MARZA_PACKAGING}/font_license.txt MARZA_FONT_LICENSE)
  string(STRIP "${MARZA_FONT_FILES}" MARZA_FONT_FILES)
  string(STRIP "${MARZA_FONT_LICENSE}" MARZA_FONT_LICENSE)
  set(MARZA_FONT_FILES "\n\n${MARZA_FONT_FILES}")
  set(MARZA_FONT_LICENSE "\n\n${MARZA_FONT_LICENSE}")
  marza_edition(window marzabelquintor-sdl invalid.marzabelquintor.marzabelquintor_sdl
    "Marzabelquintor (ventana)" "Batalla naval en una ventana propia"
    "Esta edición abre su propia ventana de 80 por 50 caracteres, con la letra de la consola del PC, y no necesita un terminal.")
  set(CPACK_DEBIAN_WINDOW_PACKAGE_NAME marzabelquintor-sdl)
  set(CPACK_COMPONENT_WINDOW_DESCRIPTION "batalla naval en una ventana propia\n\
${MARZA_DESCRIPTION_GAME}\n\
Esta es la edición en ventana, con la letra de la consola del PC; la del\n\
terminal está en el paquete marzabelquintor.")
  list(APPEND CPACK_COMPONENTS_ALL window)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_PACKAGE_NAME marzabelquintor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_PACKAGE_CONTACT "Equipo Marzabelquintor <equipo@marzabelquintor.invalid>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Equipo Marzabelquintor <equipo@marzabelquintor.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SOURCE marzabelquintor)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
find_program(DPKG_SHLIBDEPS_PROGRAM dpkg-shlibdeps)
if(DPKG_SHLIBDEPS_PROGRAM)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_TERMINAL_PACKAGE_DEPENDS "libc6, libncursesw6, libtinfo6, libstdc++6, libgcc-s1")
endif()
include(CPack)
