# Expands the API lists (*.api) into X-macro include files in the build tree.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

# Cached so that every folder's mox_api() call sees them.
set(MOX_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated CACHE INTERNAL "")
set(MOX_PYTHON ${Python3_EXECUTABLE} CACHE INTERNAL "")
file(MAKE_DIRECTORY ${MOX_GENERATED_DIR})
target_include_directories(moxtrace_objs PUBLIC ${MOX_GENERATED_DIR})

# mox_api(<name> <list>): generates ${MOX_GENERATED_DIR}/<name>_functions.inc from <list>
# (relative to the calling folder) and the target mox_api_<name> that builds it; the library
# objects depend on it. Other users of the include add_dependencies on mox_api_<name>.
function(mox_api name list)
  set(src ${CMAKE_CURRENT_SOURCE_DIR}/${list})
  file(RELATIVE_PATH shown ${CMAKE_SOURCE_DIR} ${src})
  set(out ${MOX_GENERATED_DIR}/${name}_functions.inc)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${MOX_PYTHON} ${CMAKE_SOURCE_DIR}/scripts/genapi.py ${src} -o ${out} --source ${shown}
    DEPENDS ${CMAKE_SOURCE_DIR}/scripts/genapi.py ${src}
    COMMENT "Expanding ${shown}"
    VERBATIM)
  add_custom_target(mox_api_${name} DEPENDS ${out})
  add_dependencies(moxtrace_objs mox_api_${name})
endfunction()
