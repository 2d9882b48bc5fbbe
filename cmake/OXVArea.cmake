# One internal static library per source area. Sources are picked up from the area's folder
# (recursively), so adding a file needs no build edit. Areas without sources become interface
# libraries.

set(OXV_AREAS "" CACHE INTERNAL "")

# The areas, bottom to top. An area includes only itself and the areas below it; the layering
# test (tests/layering) checks the includes of src/ against this list, the README's layout
# paragraph names it, and the archives are linked in this order (top first). Where an include
# would run upward, move the interface it needs lower: never the check.
set(OXV_AREA_ORDER dspl base interfaces gpmeas shared acquisition usb hw oxv100 oxv200 rf measurements device api)

function(oxv_own_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(OXV_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

function(oxv_add_area name)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  if(NOT name IN_LIST OXV_AREA_ORDER)
    message(FATAL_ERROR "area ${name} is not in OXV_AREA_ORDER (cmake/OXVArea.cmake)")
  endif()
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${CMAKE_SOURCE_DIR}/src/${name}/*.cpp ${CMAKE_SOURCE_DIR}/src/${name}/*.c)
  set(tgt oxv_${name})
  if(srcs)
    add_library(${tgt} STATIC ${srcs})
    target_include_directories(${tgt} PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/include)
    # Only external libraries here: the areas are linked in order through OXV::all.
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

# The areas in OXV_AREA_ORDER, split into real archives (`static_var`) and interface-only areas
# (`other_var`).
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
# An ordinary ordered list, top area first, so that each archive resolves against the ones
# below it.
function(oxv_finish_areas)
  foreach(a ${OXV_AREA_ORDER})
    if(NOT TARGET oxv_${a})
      message(FATAL_ERROR "area ${a} of OXV_AREA_ORDER has no oxv_add_area()")
    endif()
  endforeach()
  add_library(oxv_all INTERFACE)
  add_library(OXV::all ALIAS oxv_all)
  set(top_first ${OXV_AREA_ORDER})
  list(REVERSE top_first)
  list(TRANSFORM top_first PREPEND oxv_)
  target_link_libraries(oxv_all INTERFACE ${top_first})
  target_include_directories(oxv_all INTERFACE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/include)
endfunction()
