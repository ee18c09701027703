# Run by CPack on the package it made: the Installed-Size counted from the package's own files, so
# the package is the same whatever file system it was built on.
foreach(package ${CPACK_PACKAGE_FILES})
    execute_process(COMMAND ${CPACK_YOLK_INSTALLED_SIZE} ${package} RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "cannot set the Installed-Size of ${package}")
    endif()
endforeach()
