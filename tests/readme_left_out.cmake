# Checks that README.md names the cases that the trees built under sanitizers leave out, each in the
# list of the trees that leave it out, and says how many each list has. LEFT_OUT has a line
# CASE=SANITIZER for each case, as zeb_leave_out_under takes them; README is README.md.
#
# The trees are those of scripts/test: build/address, with -DZEB_SANITIZE=address,undefined, and
# build/thread, with -DZEB_SANITIZE=thread. README.md lists the cases that both leave out after a
# line "In both trees:", and those that only build/thread leaves out after a line "In the
# ThreadSanitizer tree only:", up to the next heading.
cmake_minimum_required(VERSION 3.25)

# problem(TEXT...): keeps TEXT, its pieces joined, among what is wrong.
set(problems)
macro(problem)
    string(CONCAT text ${ARGN})
    list(APPEND problems "${text}")
endmacro()

# What the build leaves out, by tree.
set(build_both)
set(build_thread)
file(STRINGS ${LEFT_OUT} lines)
foreach(line IN LISTS lines)
    string(FIND "${line}" "=" at)
    string(SUBSTRING "${line}" 0 ${at} case)
    math(EXPR after "${at} + 1")
    string(SUBSTRING "${line}" ${after} -1 sanitizer)
    if("address,undefined" MATCHES "${sanitizer}" AND "thread" MATCHES "${sanitizer}")
        list(APPEND build_both ${case})
    elseif("thread" MATCHES "${sanitizer}")
        list(APPEND build_thread ${case})
    elseif("address,undefined" MATCHES "${sanitizer}")
        problem("the build leaves out ${case} in build/address only, and README.md "
            "has no list for that tree")
    endif()
endforeach()

# What README.md says.
file(READ ${README} readme)
set(opening "In the two trees built under sanitizers,")
string(FIND "${readme}" "${opening}" start)
if(start EQUAL -1)
    message(FATAL_ERROR "README.md has no paragraph that starts \"${opening}\"")
endif()
string(SUBSTRING "${readme}" ${start} -1 section)
string(FIND "${section}" "\n#" end)
string(SUBSTRING "${section}" 0 ${end} section)
foreach(line "In both trees:" "In the ThreadSanitizer tree only:")
    string(FIND "${section}" "\n${line}\n" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "README.md has no line \"${line}\" after \"${opening}\"")
    endif()
    list(APPEND starts ${at})
endforeach()
list(GET starts 0 both_start)
list(GET starts 1 thread_start)
if(NOT both_start LESS thread_start)
    message(FATAL_ERROR "README.md lists the ThreadSanitizer tree's cases before those of both")
endif()
math(EXPR both_length "${thread_start} - ${both_start}")
string(SUBSTRING "${section}" ${both_start} ${both_length} both_text)
string(SUBSTRING "${section}" ${thread_start} -1 thread_text)
string(SUBSTRING "${section}" 0 ${both_start} counts_text)

set(name_pattern "`[A-Z][A-Za-z0-9_]*\\.[A-Z][A-Za-z0-9_/]*`")
foreach(group both thread)
    string(REGEX MATCHALL "${name_pattern}" readme_${group} "${${group}_text}")
    list(TRANSFORM readme_${group} REPLACE "`" "")
endforeach()

# The counts, written as words.
set(numbers zero one two three four five six seven eight nine ten eleven twelve thirteen fourteen
    fifteen sixteen seventeen eighteen nineteen twenty)
string(REGEX REPLACE "[ \n]+" " " counts_text "${counts_text}")
string(CONCAT count_pattern "^${opening} ([a-z]+) tests show `Not Run \\(Disabled\\)`, "
    "and ([a-z]+) more in the ThreadSanitizer tree")
if(NOT counts_text MATCHES "${count_pattern}")
    message(FATAL_ERROR "README.md's paragraph does not start as \"${count_pattern}\" says: "
        "\"${counts_text}\"")
endif()
set(word_both ${CMAKE_MATCH_1})
set(word_thread ${CMAKE_MATCH_2})

set(tree_both "in both trees")
set(tree_thread "in the ThreadSanitizer tree only")
foreach(group both thread)
    list(LENGTH build_${group} count)
    list(FIND numbers "${word_${group}}" said)
    if(NOT said EQUAL count)
        problem("README.md says that ${word_${group}} tests are left out "
            "${tree_${group}}, and the build leaves out ${count}")
    endif()
    foreach(case IN LISTS build_${group})
        if(NOT case IN_LIST readme_${group})
            problem("README.md does not list ${case}, which the build leaves out "
                "${tree_${group}}")
        endif()
    endforeach()
    set(seen)
    foreach(case IN LISTS readme_${group})
        if(NOT case IN_LIST build_${group})
            problem("README.md lists ${case} as left out ${tree_${group}}, where the build does "
                "not leave it out")
        elseif(case IN_LIST seen)
            problem("README.md lists ${case} twice ${tree_${group}}")
        endif()
        list(APPEND seen ${case})
    endforeach()
endforeach()

if(problems)
    list(JOIN problems "\n" problems)
    message(FATAL_ERROR "${problems}")
endif()
