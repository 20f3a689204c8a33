# Run by cpack once the package is written.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
    execute_process(COMMAND perl ${CMAKE_CURRENT_LIST_DIR}/ar_member_modes.pl ${package}
                    COMMAND_ERROR_IS_FATAL ANY)
endforeach()
