# qorva_module(<import name> SOURCES ... [LIBS ...])
# Builds one extension module and places it where its import name says,
# e.g. utils.library.crud -> app/utils/library/crud*.so. Only PyInit_ is exported.
function(qorva_module import_name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;EMBED" ${ARGN})
  string(REPLACE "." ";" parts ${import_name})
  list(POP_BACK parts name)
  string(REPLACE ";" "/" subdir "${parts}")
  set(target qorva_mod_${name})
  nanobind_add_module(${target} NB_STATIC NOMINSIZE ${ARG_SOURCES})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${name}
    LIBRARY_OUTPUT_DIRECTORY ${QORVA_OUTPUT_ROOT}/${subdir})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} qorva_shared qorva_platform qorva_python)
  target_link_options(${target} PRIVATE -Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/module.map)
  qorva_embed(${target} ${ARG_EMBED})
endfunction()

# Static layers are built against nanobind's headers without owning a module.
function(qorva_layer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_LIBS} nanobind-static)
endfunction()
