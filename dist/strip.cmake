# Run by CPack on the staged files: strips the program as Debian's own tools do (dh_strip), with
# the strip of the programs' architecture.
if(NOT CPACK_YOLK_STRIP)
    set(CPACK_YOLK_STRIP strip)
endif()
file(GLOB programs ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/bin/*)
foreach(program ${programs})
    execute_process(COMMAND ${CPACK_YOLK_STRIP} --remove-section=.comment --remove-section=.note
        --strip-unneeded ${program} RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "cannot strip ${program}")
    endif()
endforeach()
