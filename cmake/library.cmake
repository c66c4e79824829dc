# libzeb_rt: the C++ of core/ and entries/, and what the generator makes of their catalogs.
# A new family needs nothing here: its folder is found by its catalog.

set(ZEB_LIBRARY_DIR ${PROJECT_BINARY_DIR}/lib)
set(ZEB_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated)
set(ZEB_INCLUDE_DIR ${PROJECT_BINARY_DIR}/include)

file(GLOB ZEB_CATALOGS CONFIGURE_DEPENDS core/*.catalog entries/*/*.catalog)
file(GLOB rule_files CONFIGURE_DEPENDS core/*.rules entries/*/*.rules)
file(GLOB written_sources CONFIGURE_DEPENDS core/*.cpp core/*.S entries/*/*.cpp)
file(GLOB written_headers CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}/include include/*.h)

set(generated_sources)
set(generated_headers ${ZEB_INCLUDE_DIR}/zeb.h)
foreach(catalog IN LISTS ZEB_CATALOGS)
    cmake_path(GET catalog PARENT_PATH folder)
    cmake_path(GET folder FILENAME family)
    list(APPEND generated_sources
        ${ZEB_GENERATED_DIR}/${family}_stubs.S ${ZEB_GENERATED_DIR}/${family}_converters.cpp)
    list(APPEND generated_headers ${ZEB_INCLUDE_DIR}/zeb_${family}.h)
endforeach()
list(REMOVE_DUPLICATES generated_sources)
list(REMOVE_DUPLICATES generated_headers)

add_custom_command(
    OUTPUT ${ZEB_GENERATED_DIR}/stamp
    BYPRODUCTS ${generated_sources} ${generated_headers} ${ZEB_GENERATED_DIR}/exports.map
        ${ZEB_GENERATED_DIR}/exports.txt ${ZEB_GENERATED_DIR}/loaded_names.inc
    COMMAND zeb_generate ${ZEB_GENERATED_DIR} ${ZEB_INCLUDE_DIR} ${ZEB_CATALOGS}
    COMMAND ${CMAKE_COMMAND} -E touch ${ZEB_GENERATED_DIR}/stamp
    DEPENDS zeb_generate ${ZEB_CATALOGS} ${rule_files}
    COMMENT "Generating stubs and headers from the catalogs"
    VERBATIM)
add_custom_target(zeb_generated DEPENDS ${ZEB_GENERATED_DIR}/stamp)

foreach(header IN LISTS written_headers)
    configure_file(include/${header} ${ZEB_INCLUDE_DIR}/${header} COPYONLY)
endforeach()

if(ZEB_SANITIZE)
    add_compile_options(-fsanitize=${ZEB_SANITIZE} -fno-sanitize-recover=all -g)
    add_link_options(-fsanitize=${ZEB_SANITIZE})
    if(CMAKE_CXX_COMPILER_ID STREQUAL GNU)
        # g++'s instrumentation makes it see uninitialised members in std::regex's own code.
        add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-maybe-uninitialized>)
    endif()
endif()

add_library(zeb_rt SHARED ${written_sources} ${ZEB_PLATFORM_SOURCE} ${generated_sources})
add_library(ZEB::rt ALIAS zeb_rt)
add_dependencies(zeb_rt zeb_generated)
target_include_directories(zeb_rt
    PUBLIC $<BUILD_INTERFACE:${ZEB_INCLUDE_DIR}> PRIVATE ${PROJECT_SOURCE_DIR})
# Inside the library an integer is always the whole word, which serves callers of either width.
target_compile_definitions(zeb_rt PRIVATE ZEB_ILP64)
target_compile_options(zeb_rt PRIVATE
    "$<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions;-fno-rtti;-fasynchronous-unwind-tables;-mno-red-zone>")
set_target_properties(zeb_rt PROPERTIES CXX_VISIBILITY_PRESET hidden)
zeb_name_dylib(zeb_rt zeb_rt ${ZEB_LIBRARY_DIR})
zeb_link_dispatch_library(zeb_rt)
