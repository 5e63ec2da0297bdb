# Expands the API lists (*.api) into X-macro include files in the build tree.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

# Cached so that every folder's mox_api() call sees them.
set(MOX_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated CACHE INTERNAL "")
set(MOX_PYTHON ${Python3_EXECUTABLE} CACHE INTERNAL "")
file(MAKE_DIRECTORY ${MOX_GENERATED_DIR})
target_include_directories(moxtrace_objs PUBLIC ${MOX_GENERATED_DIR})

# mox_api(<name> <list> [ENTRIES] [EXT]): generates ${MOX_GENERATED_DIR}/<name>_functions.inc
# from <list> (relative to the calling folder) and the target mox_api_<name> that builds it; the
# library objects depend on it. Other users of the include add_dependencies on mox_api_<name>.
# ENTRIES also generates <name>_entries.inc (the rows of the exported gles:: entry functions)
# and <name>_symbols.txt (their expected exported symbols; the list of these files is the global
# property MOX_ENTRY_SYMBOL_FILES). EXT also generates <name>_rows.inc (the rows of the ext::
# entry functions and their recorders) and <name>_ext_symbols.txt (their exported symbols).
# CL, for the OpenCL list, also generates <name>_entries.inc (the MOX_CL rows of the cl:: entry
# functions) and <name>_symbols.txt (their expected exported symbols, which have a test of their
# own and stay out of MOX_ENTRY_SYMBOL_FILES).
function(mox_api name list)
  cmake_parse_arguments(ARG "ENTRIES;EXT;CL" "" "" ${ARGN})
  set(src ${CMAKE_CURRENT_SOURCE_DIR}/${list})
  file(RELATIVE_PATH shown ${CMAKE_SOURCE_DIR} ${src})
  set(out ${MOX_GENERATED_DIR}/${name}_functions.inc)
  set(outputs ${out})
  set(extra)
  set(depends)
  if(ARG_ENTRIES)
    set(entries ${MOX_GENERATED_DIR}/${name}_entries.inc)
    set(symbols ${MOX_GENERATED_DIR}/${name}_symbols.txt)
    list(APPEND outputs ${entries} ${symbols})
    set(extra --entries ${entries} --symbols ${symbols})
    set_property(GLOBAL APPEND PROPERTY MOX_ENTRY_SYMBOL_FILES ${symbols})
  endif()
  set(ext_script)
  if(ARG_EXT)
    set(ext_script ${CMAKE_SOURCE_DIR}/scripts/genapi_ext.py)
    set(rows ${MOX_GENERATED_DIR}/${name}_rows.inc)
    set(ext_symbols ${MOX_GENERATED_DIR}/${name}_ext_symbols.txt)
    list(APPEND outputs ${rows} ${ext_symbols})
    list(APPEND extra --ext-rows ${rows} --ext-symbols ${ext_symbols})
    set_property(GLOBAL APPEND PROPERTY MOX_ENTRY_SYMBOL_FILES ${ext_symbols})
  endif()
  if(ARG_CL)
    set(entries ${MOX_GENERATED_DIR}/${name}_entries.inc)
    set(symbols ${MOX_GENERATED_DIR}/${name}_symbols.txt)
    list(APPEND outputs ${entries} ${symbols})
    list(APPEND extra --cl-entries ${entries} --cl-symbols ${symbols})
    set(depends ${CMAKE_SOURCE_DIR}/scripts/genapi_cl.py)
  endif()
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND ${MOX_PYTHON} ${CMAKE_SOURCE_DIR}/scripts/genapi.py ${src} -o ${out} ${extra} --source ${shown}
    DEPENDS ${CMAKE_SOURCE_DIR}/scripts/genapi.py ${src} ${ext_script} ${depends}
    COMMENT "Expanding ${shown}"
    VERBATIM)
  add_custom_target(mox_api_${name} DEPENDS ${outputs})
  add_dependencies(moxtrace_objs mox_api_${name})
endfunction()
