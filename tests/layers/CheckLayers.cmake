# Fails when a source includes a header from a layer above its own, when an engine's C headers
# are included outside its driver, or when a test builds a source of bench/.
#   cmake -DROOT=<source tree> -P CheckLayers.cmake

cmake_minimum_required(VERSION 3.25)

# Each layer and the layers it may include from, itself included; lower layers first.
# The rooms of data/ stack as engine, records, locate, data: none includes a room above it,
# and a driver's headers are included only in its own folder and by data/ (Drivers.cpp).
set(layers core data/engine data/sqlite data/postgresql data/records data/locate data ui search
    app demo)
set(allowed_core core)
set(allowed_data/engine core data/engine)
set(allowed_data/sqlite core data/engine data/sqlite)
set(allowed_data/postgresql core data/engine data/postgresql)
set(allowed_data/records core data/engine data/records)
set(allowed_data/locate core data/engine data/records data/locate)
set(allowed_data core data/engine data/sqlite data/postgresql data/records data/locate data)
set(allowed_ui core data/engine data/records data/locate data ui)
set(allowed_search core data/engine data/records data/locate data ui search)
set(allowed_app core data/engine data/records data/locate data ui search app)
set(allowed_demo core demo)
# The drivers' headers are their own: outside its folder only the list of drivers names one.
set(drivers data/sqlite data/postgresql)
set(driver_list data/Drivers.cpp)
# Third-party headers that only one layer may include.
set(private_sqlite3.h data/sqlite demo)
set(private_libpq-fe.h data/postgresql)

set(failures "")

# The layer a file or header path belongs to: its deepest folder that is a layer.
function(layer_of path result)
    get_filename_component(folder "${path}" DIRECTORY)
    set(found "")
    foreach(layer IN LISTS layers)
        if(folder STREQUAL layer)
            set(found ${layer})
        endif()
    endforeach()
    set(${result} "${found}" PARENT_SCOPE)
endfunction()

foreach(layer IN LISTS layers)
    file(GLOB sources RELATIVE ${ROOT} ${ROOT}/${layer}/*.h ${ROOT}/${layer}/*.cpp)
    foreach(source IN LISTS sources)
        file(STRINGS ${ROOT}/${source} includes REGEX "^#include [\"<]")
        foreach(line IN LISTS includes)
            string(REGEX REPLACE "^#include [\"<]([^\">]+)[\">].*" "\\1" header "${line}")
            layer_of("${header}" header_layer)
            if(header_layer AND NOT header_layer IN_LIST allowed_${layer})
                list(APPEND failures "${source} (layer ${layer}) includes ${header} of layer ${header_layer}")
            endif()
            if(header_layer IN_LIST drivers AND NOT header_layer STREQUAL layer
               AND NOT source IN_LIST driver_list)
                list(APPEND failures "${source} (layer ${layer}) includes ${header}, private to its driver")
            endif()
            if(DEFINED private_${header} AND NOT layer IN_LIST private_${header})
                list(APPEND failures "${source} (layer ${layer}) includes ${header}, private to ${private_${header}}")
            endif()
        endforeach()
    endforeach()
endforeach()

file(GLOB_RECURSE test_lists ${ROOT}/tests/CMakeLists.txt ${ROOT}/tests/*/CMakeLists.txt)
foreach(list_file IN LISTS test_lists)
    file(STRINGS ${list_file} lines REGEX "bench/")
    foreach(line IN LISTS lines)
        list(APPEND failures "${list_file} builds a source of bench/: ${line}")
    endforeach()
endforeach()

if(failures)
    list(JOIN failures "\n  " text)
    message(FATAL_ERROR "Layering broken:\n  ${text}")
endif()
message(STATUS "Layers respected")
