# One internal static library per source area. Sources are picked up from the area's folder
# (recursively), so adding a file needs no build edit. Areas without sources become interface
# libraries, so the layering below stays valid while the tree grows.

set(OXV_AREAS "" CACHE INTERNAL "")

function(oxv_own_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(OXV_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

function(oxv_add_area name)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${CMAKE_SOURCE_DIR}/src/${name}/*.cpp ${CMAKE_SOURCE_DIR}/src/${name}/*.c)
  set(tgt oxv_${name})
  if(srcs)
    add_library(${tgt} STATIC ${srcs})
    target_include_directories(${tgt} PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/include)
    # Only external libraries here: areas reach each other through OXV::all.
    target_link_libraries(${tgt} PUBLIC ${A_DEPS})
    set_target_properties(${tgt} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    target_compile_definitions(${tgt} PRIVATE OXV_BUILDING_LIBRARY=1)
    oxv_own_warnings(${tgt})
    set(OXV_AREAS ${OXV_AREAS} ${tgt} CACHE INTERNAL "")
  else()
    add_library(${tgt} INTERFACE)
    target_include_directories(${tgt} INTERFACE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/include)
    target_link_libraries(${tgt} INTERFACE ${A_DEPS})
  endif()
endfunction()

# The areas in link order, split into real archives (`static_var`) and interface-only areas
# that have no sources yet (`other_var`).
set(OXV_AREA_ORDER dspl gpmeas shared control acquisition hw oxv100 oxv200 measurements api)
function(oxv_split_areas static_var other_var)
  set(static_areas "")
  set(other_areas "")
  foreach(a ${OXV_AREA_ORDER})
    get_target_property(kind oxv_${a} TYPE)
    if(kind STREQUAL "STATIC_LIBRARY")
      list(APPEND static_areas oxv_${a})
    else()
      list(APPEND other_areas oxv_${a})
    endif()
  endforeach()
  set(${static_var} ${static_areas} PARENT_SCOPE)
  set(${other_var} ${other_areas} PARENT_SCOPE)
endfunction()

# OXV::all: every area, for the shared library and for tests that reach internal classes.
# Areas call each other in both directions (the device core and the acquisition pipeline do),
# so the archives are linked as one rescanned group instead of a declared layering.
function(oxv_finish_areas)
  add_library(oxv_all INTERFACE)
  add_library(OXV::all ALIAS oxv_all)
  oxv_split_areas(static_areas other_areas)
  list(JOIN static_areas "," joined)
  target_link_libraries(oxv_all INTERFACE "$<LINK_GROUP:RESCAN,${joined}>" ${other_areas})
  target_include_directories(oxv_all INTERFACE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/include)
endfunction()
