# Installing, with GNUInstallDirs' folders: each edition installs its program in MARZA_GAMES_DIR,
# its Spanish manual page in section 6 (as it is: a distribution's packaging compresses it its
# own way), a desktop entry, the icon under its own name and AppStream metadata; with
# MARZA_INSTALL_DOCS also the licence and the README. Debian's packages (debian/, `make package`)
# set /usr/games, and have their copyright file and changelog from debhelper instead.
# A string, not a path: CMake would make a relative path given with -D absolute from the folder
# it was run in.
set(MARZA_GAMES_DIR ${CMAKE_INSTALL_BINDIR} CACHE STRING
    "Where the programs are installed (relative: under the prefix); Debian's is /usr/games")
option(MARZA_INSTALL_DOCS "Install LICENSE and README.md in the documentation folder" ON)
set(MARZA_PACKAGING ${CMAKE_CURRENT_SOURCE_DIR}/packaging)
set(MARZA_STAGE ${CMAKE_CURRENT_BINARY_DIR}/packaging)
if(MARZA_INSTALL_DOCS)
  install(FILES LICENSE README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT terminal)
endif()

# The files of one edition; NAME, SUMMARY and EDITION (the paragraph on this edition) fill in the
# AppStream metadata, each an English text and its Spanish translation.
function(marza_edition component program appId)
  cmake_parse_arguments(ARG "" "" "NAME;SUMMARY;EDITION" ${ARGN})
  set(stage ${MARZA_STAGE}/${component})
  set(MARZA_APP_ID ${appId})
  list(GET ARG_NAME 0 MARZA_APP_NAME)
  list(GET ARG_NAME 1 MARZA_APP_NAME_ES)
  list(GET ARG_SUMMARY 0 MARZA_APP_SUMMARY)
  list(GET ARG_SUMMARY 1 MARZA_APP_SUMMARY_ES)
  list(GET ARG_EDITION 0 MARZA_APP_EDITION)
  list(GET ARG_EDITION 1 MARZA_APP_EDITION_ES)
  set(MARZA_APP_BINARY ${program})
  configure_file(${MARZA_PACKAGING}/metainfo.xml.in ${stage}/${appId}.metainfo.xml @ONLY)

  install(TARGETS ${program} RUNTIME DESTINATION ${MARZA_GAMES_DIR} COMPONENT ${component})
  install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/man/${program}.6
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man6 COMPONENT ${component})
  install(FILES ${MARZA_PACKAGING}/${appId}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
          COMPONENT ${component})
  install(FILES ${stage}/${appId}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT ${component})
  install(FILES ${MARZA_PACKAGING}/marzabelquintor.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME ${program}.svg
          COMPONENT ${component})
  install(FILES ${MARZA_PACKAGING}/marzabelquintor.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/48x48/apps
          RENAME ${program}.png COMPONENT ${component})
endfunction()

marza_edition(terminal marzabelquintor invalid.marzabelquintor.marzabelquintor
  NAME "Marzabelquintor" "Marzabelquintor"
  SUMMARY "Naval battle for the text terminal" "Batalla naval para el terminal de texto"
  EDITION
    "It is played in a text terminal of 80 columns by 50 rows; a smaller one is asked for that size at the start. Two players can also play each at their own terminal, on one machine or on two over the network, and neither program can lie about its answers without the other finding out."
    "Se juega en un terminal de texto de 80 columnas por 50 filas; si es más pequeño, el juego le pide ese tamaño al empezar. Dos jugadores pueden jugar también cada uno en su terminal, en una misma máquina o en dos por la red, y el programa de ninguno puede mentir sobre sus respuestas sin que el otro lo descubra.")
if(TARGET marzabelquintor-sdl)
  marza_edition(window marzabelquintor-sdl invalid.marzabelquintor.marzabelquintor_sdl
    NAME "Marzabelquintor (window)" "Marzabelquintor (ventana)"
    SUMMARY "Naval battle in a window of its own" "Batalla naval en una ventana propia"
    EDITION
      "This edition opens a window of its own of 80 by 50 characters, in the PC console's font, and needs no terminal."
      "Esta edición abre su propia ventana de 80 por 50 caracteres, con la letra de la consola del PC, y no necesita un terminal.")
endif()
