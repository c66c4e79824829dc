# What the build does differently on macOS and on Linux.

if(APPLE)
    set(ZEB_PLATFORM_SOURCE core/platform/macos.cpp)
else()
    set(ZEB_PLATFORM_SOURCE core/platform/linux.cpp)
endif()

# A build's flags reach the C and C++ compilers, and the assembler only through a variable of its
# own: the assembly is given the C++ compiler's control-flow protection, by default or by its
# flags, so that it marks its code as the C++ objects beside it do (core/platform/assembly.h).
if(NOT APPLE)
    include(CheckCXXSourceCompiles)
    # __CET__ has a bit for each: 1 for indirect branches, 2 for returns.
    set(bits_full 3)
    set(bits_branch 1)
    set(bits_return 2)
    foreach(protection IN ITEMS full branch return)
        # Asked again at each configuration, as the flags may have changed since the last.
        unset(ZEB_CXX_CF_PROTECTION_${protection} CACHE)
        check_cxx_source_compiles("
            #if !defined(__CET__) || (__CET__ & 3) != ${bits_${protection}}
            #error
            #endif
            int main() {}" ZEB_CXX_CF_PROTECTION_${protection})
        if(ZEB_CXX_CF_PROTECTION_${protection})
            add_compile_options($<$<COMPILE_LANGUAGE:ASM>:-fcf-protection=${protection}>)
        endif()
    endforeach()
endif()

# RELRO would protect a few kilobytes of the library beside 26,000 writable slots, and its extra
# page is a sixth of the time that it takes to load it; the library has it where the build's linker
# flags ask for it, as a packager's do, in any form that the compiler driver passes on:
# -Wl,-z,relro, -Wl,-zrelro, -Wl,-z -Wl,relro, -Xlinker, or -z relro. A norelro after it needs
# nothing of ours: the linker takes the last of the two.

# The words that the compiler driver passes to the linker of these flags.
function(zeb_linker_words flags result)
    separate_arguments(given UNIX_COMMAND "${flags}")
    set(words)
    set(next_is_word OFF)
    foreach(word IN LISTS given)
        if(next_is_word)
            list(APPEND words "${word}")
            set(next_is_word OFF)
        elseif(word MATCHES "^-Wl,(.*)$")
            string(REPLACE "," ";" passed "${CMAKE_MATCH_1}")
            list(APPEND words ${passed})
        elseif(word STREQUAL "-Xlinker" OR word STREQUAL "-z")
            if(word STREQUAL "-z")
                list(APPEND words -z)
            endif()
            set(next_is_word ON)
        endif()
    endforeach()
    set(${result} "${words}" PARENT_SCOPE)
endfunction()

# The build's linker flags for a shared library, which the tests read too.
string(TOUPPER "${CMAKE_BUILD_TYPE}" build_type)
set(ZEB_SHARED_LINKER_FLAGS
    "${CMAKE_SHARED_LINKER_FLAGS} ${CMAKE_SHARED_LINKER_FLAGS_${build_type}}")
zeb_linker_words("${ZEB_SHARED_LINKER_FLAGS}" words)
set(ZEB_RELRO OFF)
set(previous "")
foreach(word IN LISTS words)
    if((previous STREQUAL "-z" AND word STREQUAL "relro") OR word STREQUAL "-zrelro")
        set(ZEB_RELRO ON)
    endif()
    set(previous "${word}")
endforeach()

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
        # A call of an export inside the library goes through the dynamic loader, so that a
        # program's own definition receives it, as a vector function's call of VMLSETMODE_ must.
        # Without this flag clang inlines one export into another or calls it directly, and so does
        # g++ under a build's -fno-semantic-interposition; the target's options come after the
        # build's flags, and at link time too, where link-time optimisation compiles again.
        target_compile_options(${target} PRIVATE
            $<$<COMPILE_LANGUAGE:C,CXX>:-fsemantic-interposition>)
        target_link_options(${target} PRIVATE -fsemantic-interposition)
        target_link_options(${target} PRIVATE
            LINKER:--version-script,${export_list} LINKER:--no-undefined-version
            LINKER:--as-needed LINKER:--hash-style=gnu)
        # Every call of the library's own, of its exports and of the C library's, is bound by name
        # when the library is loaded, whatever the build's flags ask: then the dynamic loader looks
        # in the same scope at every call, and no call of the library's runs the loader's lazy
        # binding, where a signal may land. -Bno-symbolic, which comes after the build's flags,
        # undoes a -Bsymbolic or -Bsymbolic-functions that would bind the calls of its exports
        # inside it.
        target_link_options(${target} PRIVATE LINKER:-z,now LINKER:-Bno-symbolic)
        if(NOT ZEB_RELRO)
            target_link_options(${target} PRIVATE LINKER:-z,norelro)
        endif()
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
