# SPDX-License-Identifier: GPL-3.0-or-later
# Run by CPack on the staging tree before it is packed (CPACK_PRE_BUILD_SCRIPTS).
set(_root ${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
set(_doc ${_root}/share/doc/${CPACK_PACKAGE_NAME})
set(_dir_mode OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(_file_mode OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# As dh_strip does: a plain strip leaves the .comment and .note sections.
file(GLOB _programs ${_root}/bin/* ${_root}/libexec/${CPACK_PACKAGE_NAME}/*)
foreach(_program ${_programs})
  execute_process(COMMAND ${CPACK_OSTREVANE_STRIP} --remove-section=.comment --remove-section=.note
                          ${_program} COMMAND_ERROR_IS_FATAL ANY)
endforeach()

file(GLOB _man ${_root}/share/man/man*/*.[1-9])
foreach(_page ${_man})
  execute_process(COMMAND gzip -9nf ${_page} COMMAND_ERROR_IS_FATAL ANY)
endforeach()

file(MAKE_DIRECTORY ${_doc})
file(CHMOD ${_root}/share/doc ${_doc} PERMISSIONS ${_dir_mode})
file(COPY ${CPACK_OSTREVANE_PACKAGING_DIR}/copyright ${CPACK_OSTREVANE_PACKAGING_DIR}/changelog
     DESTINATION ${_doc} FILE_PERMISSIONS ${_file_mode})
execute_process(COMMAND gzip -9nf ${_doc}/changelog COMMAND_ERROR_IS_FATAL ANY)
