# SPDX-License-Identifier: MIT
# Run by cpack on the staged tree before it packs it: strips the programs as dh_strip does, which
# also drops the compiler's .comment and .note sections that a plain strip leaves.
file(GLOB programs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/games/*")
foreach(program ${programs})
  execute_process(
    COMMAND ${CPACK_ZORVANI_STRIP} --remove-section=.comment --remove-section=.note ${program}
    COMMAND_ERROR_IS_FATAL ANY)
endforeach()
