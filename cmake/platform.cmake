# What the build does differently on macOS and on Linux.

if(APPLE)
    set(ZEB_PLATFORM_SOURCE core/platform/macos.cpp)
else()
    set(ZEB_PLATFORM_SOURCE core/platform/linux.cpp)
endif()

# Gives a library the file name libNAME.dylib in FOLDER, on either platform.
function(zeb_name_dylib target name folder)
    set_target_properties(${target} PROPERTIES
        PREFIX lib OUTPUT_NAME ${name} SUFFIX .dylib LIBRARY_OUTPUT_DIRECTORY ${folder})
endfunction()

# Links a library with the C library and libgcc, and never with the C++ run-time: any call of it,
# which a compiler or a build type may keep where another drops it, fails the link. The exit path
# walks the call chain with libgcc's unwinder, which comes along rather than as a library of its own.
# Under a sanitizer the compiler links as it does by default, and the sanitizer's run-time defines
# names that the library leaves undefined.
function(zeb_link_only_the_c_library target)
    if(ZEB_SANITIZE)
        target_link_options(${target} PRIVATE -static-libgcc)
    else()
        target_link_options(${target} PRIVATE -nodefaultlibs LINKER:--no-undefined)
        target_link_libraries(${target} PRIVATE gcc gcc_eh c)
    endif()
endfunction()

# The library exports the catalogs' names and no others, needs only the C library, runs nothing
# when it is loaded, and reaches its own exports by name, so that a program can replace them.
function(zeb_link_dispatch_library target)
    if(APPLE)
        set(export_list ${ZEB_GENERATED_DIR}/exports.txt)
        set_target_properties(${target} PROPERTIES
            INSTALL_NAME_DIR @rpath BUILD_WITH_INSTALL_NAME_DIR ON)
        target_link_options(${target} PRIVATE
            LINKER:-exported_symbols_list,${export_list} LINKER:-flat_namespace
            LINKER:-dead_strip_dylibs)
    else()
        set(export_list ${ZEB_GENERATED_DIR}/exports.map)
        # Without this clang inlines one export into another; with it, it inlines next to nothing.
        # Only the core calls exports in the file that defines them.
        file(GLOB core_sources ${PROJECT_SOURCE_DIR}/core/*.cpp)
        set_source_files_properties(${core_sources} PROPERTIES
            COMPILE_OPTIONS -fsemantic-interposition)
        target_link_options(${target} PRIVATE
            LINKER:--version-script,${export_list} LINKER:--no-undefined-version
            LINKER:--as-needed LINKER:--hash-style=gnu)
        # RELRO would protect a few hundred bytes beside 26,000 writable slots, and its extra page
        # is a sixth of the time that it takes to load the library.
        target_link_options(${target} PRIVATE LINKER:-z,norelro)
        if(NOT ZEB_SANITIZE)
            target_link_options(${target} PRIVATE -nostartfiles)
        endif()
        zeb_link_only_the_c_library(${target})
        target_link_libraries(${target} PRIVATE ${CMAKE_DL_LIBS})
        # -lzeb_rt looks for this name.
        add_custom_command(TARGET ${target} POST_BUILD
            COMMAND ${CMAKE_COMMAND} -E create_symlink
                $<TARGET_FILE_NAME:${target}> $<TARGET_FILE_DIR:${target}>/lib${target}.so)
    endif()
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${export_list})
endfunction()
