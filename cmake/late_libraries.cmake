# Libraries loaded at their first call instead of at start-up: the shell, the
# common dialogs and COM serve drops, pastes of copied files and dialogs
# only, and loading them (with everything they load in turn) before the
# first frame made start-up slower by a good part. Each gets a delay-load
# import library, made by dlltool from the .def file beside this one, which
# lists the functions the program calls; the C runtime's delay-load helper
# loads the library on the first call of any of them. Programs that call
# more of a library (the tests) find the rest in its ordinary import library.
#   quorrel_late_libraries(OUT_VARIABLE shell32 comdlg32 ole32)
function(quorrel_late_libraries out)
    find_program(QUORREL_DLLTOOL NAMES ${MINGW_PREFIX}-dlltool x86_64-w64-mingw32-dlltool dlltool REQUIRED)
    set(libraries "")
    foreach(name ${ARGN})
        set(definition ${CMAKE_SOURCE_DIR}/cmake/late_libraries/${name}.def)
        set(archive ${CMAKE_BINARY_DIR}/late_libraries/lib${name}_late.a)
        # dlltool leaves empty temporary files behind: they go to a folder
        # of its own in the build, removed once it is done.
        set(scratch ${CMAKE_BINARY_DIR}/late_libraries/${name}_scratch)
        add_custom_command(
            OUTPUT ${archive}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${scratch}
            COMMAND ${CMAKE_COMMAND} -E env TMPDIR=${scratch}
                    ${QUORREL_DLLTOOL} --input-def ${definition} --dllname ${name}.dll --output-delaylib ${archive}
            COMMAND ${CMAKE_COMMAND} -E rm -rf ${scratch}
            DEPENDS ${definition}
            COMMENT "Delay-load import library for ${name}.dll"
            VERBATIM)
        add_custom_target(quorrel_late_${name}_archive DEPENDS ${archive})
        add_library(quorrel_late_${name} STATIC IMPORTED GLOBAL)
        set_target_properties(quorrel_late_${name} PROPERTIES IMPORTED_LOCATION ${archive})
        add_dependencies(quorrel_late_${name} quorrel_late_${name}_archive)
        list(APPEND libraries quorrel_late_${name})
    endforeach()
    set(${out} ${libraries} PARENT_SCOPE)
endfunction()
