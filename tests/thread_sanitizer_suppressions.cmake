# cmake -DSYMBOLS=FILE -DOURS=FILE -DOUTPUT=FILE -P thread_sanitizer_suppressions.cmake
#
# Writes ThreadSanitizer's suppressions for the OpenBLAS that the stand-in links. Its archives are
# not instrumented, and its threads hand work to each other through memory that the sanitizer does
# not see, so it takes the copies and fills of their kernels for races. SYMBOLS is
# `nm -A --extern-only` of the archives, which hold the kernels of every processor that OpenBLAS may
# choose at run time; OURS is `nm -P` of what our own code defines, a line "NAME TYPE VALUE SIZE"
# for each name.
#
# A suppression matches a function's name in any frame of either side's stack, so each one names a
# whole function. Left out are the functions that bear one of our names, and those of the archive
# members that call one (our error reporter, the thread count that we wrap, a routine that a program
# may replace), as a race in our code would show them below it; and the archives' file-local
# functions, whose short names the sanitizer gives to our own inlined functions too. None of these
# copies or fills on OpenBLAS's threads: a race that OpenBLAS's hand-over hides has a kernel on one
# side at least, and is suppressed there.

file(STRINGS ${OURS} ours REGEX "^[^ :]+ ")
list(TRANSFORM ours REPLACE " .*" "")
foreach(name IN LISTS ours)
    set(ours_${name} ON)
    if(name MATCHES "^__wrap_(.+)")
        set(ours_${CMAKE_MATCH_1} ON)
    endif()
endforeach()

# Lines are "ARCHIVE:MEMBER:ADDRESS TYPE NAME", with spaces for the address of an undefined name.
file(STRINGS ${SYMBOLS} lines REGEX " [TWiU] [^ ]+$")
set(members)
foreach(line IN LISTS lines)
    string(REGEX MATCH "^(.*):[0-9a-f ]* ([TWiU]) ([^ ]+)$" _ "${line}")
    set(member ${CMAKE_MATCH_1})
    set(name ${CMAKE_MATCH_3})
    if(CMAKE_MATCH_2 STREQUAL "U")
        if(ours_${name})
            set(calls_ours_${member} ON)
        endif()
    elseif(NOT ours_${name})
        list(APPEND functions_${member} ${name})
        list(APPEND members ${member})
    endif()
endforeach()

set(functions)
list(REMOVE_DUPLICATES members)
foreach(member IN LISTS members)
    if(NOT calls_ours_${member})
        list(APPEND functions ${functions_${member}})
    endif()
endforeach()
list(REMOVE_DUPLICATES functions)
list(SORT functions)
list(TRANSFORM functions REPLACE "(.+)" "race:^\\1$")
list(JOIN functions "\n" text)
file(WRITE ${OUTPUT} "${text}\n")
