# SPDX-License-Identifier: GPL-3.0-or-later
# The window's texts for translation. lupdate reads the window's sources and a
# list of the dialog templates' texts that ostrevane-template-strings writes
# (the templates are plain data, which lupdate cannot read). Targets:
# - ostrevane_lupdate: updates the template translations/ostrevane.ts in the
#   tree (run it after changing a text; translators start from it);
# - the build turns each translations/ostrevane_LANG.ts into a .qm, installed
#   in share/ostrevane/translations, where the window looks for the user's
#   language;
# - with the tests, the build also writes the whole source list to
#   translations/ostrevane_source.ts in the build folder, from which the
#   pseudo-translation test makes its own translation.
find_package(Qt6 REQUIRED COMPONENTS LinguistTools)

add_executable(ostrevane-template-strings src/gui/TemplateStrings.cpp)
target_link_libraries(ostrevane-template-strings PRIVATE ostrevane_gui)

set(_strings ${PROJECT_BINARY_DIR}/translations/template_strings.cpp)
add_custom_command(
  OUTPUT ${_strings}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/translations
  COMMAND ostrevane-template-strings ${_strings}
  DEPENDS ostrevane-template-strings
  COMMENT "Texts of the dialog templates, for lupdate"
  VERBATIM)

get_target_property(_gui_sources ostrevane_gui SOURCES)
set(_lupdate_inputs)
foreach(_s IN LISTS _gui_sources)
  if(_s MATCHES "\\.(cpp|h)$" AND NOT _s MATCHES "^/")
    list(APPEND _lupdate_inputs ${PROJECT_SOURCE_DIR}/src/gui/${_s})
  elseif(_s MATCHES "\\.(cpp|h)$")
    list(APPEND _lupdate_inputs ${_s})
  endif()
endforeach()
list(APPEND _lupdate_inputs ${_strings})
set(OSTREVANE_LUPDATE_INPUTS ${_lupdate_inputs})

add_custom_target(ostrevane_lupdate
  COMMAND Qt6::lupdate -silent -locations none -no-obsolete ${_lupdate_inputs}
          -ts ${PROJECT_SOURCE_DIR}/translations/ostrevane.ts
  DEPENDS ${_strings}
  COMMENT "Updating translations/ostrevane.ts"
  VERBATIM)

if(OSTREVANE_TESTS)
  set(OSTREVANE_SOURCE_TS ${PROJECT_BINARY_DIR}/translations/ostrevane_source.ts)
  add_custom_command(
    OUTPUT ${OSTREVANE_SOURCE_TS}
    COMMAND Qt6::lupdate -silent -locations none ${_lupdate_inputs} -ts ${OSTREVANE_SOURCE_TS}
    DEPENDS ${_lupdate_inputs}
    COMMENT "Every text of the window, for the pseudo-translation test"
    VERBATIM)
  add_custom_target(ostrevane_source_ts ALL DEPENDS ${OSTREVANE_SOURCE_TS})
endif()

file(GLOB _translations ${PROJECT_SOURCE_DIR}/translations/ostrevane_*.ts)
set(_qm_files)
foreach(_ts IN LISTS _translations)
  get_filename_component(_name ${_ts} NAME_WE)
  set(_qm ${PROJECT_BINARY_DIR}/translations/${_name}.qm)
  add_custom_command(OUTPUT ${_qm}
    COMMAND Qt6::lrelease -silent ${_ts} -qm ${_qm}
    DEPENDS ${_ts} VERBATIM)
  list(APPEND _qm_files ${_qm})
endforeach()
if(_qm_files)
  add_custom_target(ostrevane_translations ALL DEPENDS ${_qm_files})
  install(FILES ${_qm_files} DESTINATION ${CMAKE_INSTALL_DATADIR}/ostrevane/translations)
endif()
