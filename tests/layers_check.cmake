# Each layer's view of the tree holds its own headers and those below, and
# none above: a header of the layer compiles there, one of any layer above
# is not found. Run with -DCXX=... -DLAYERS=<build>/layers -DSTANDARD=20.
set(layers
  zeltrix_base=base/clock.h
  zeltrix_formula=formula/token.h
  zeltrix_colour=colour/gradient.h
  zeltrix_render=render/state.h
  zeltrix_view=view/compose.h
  zeltrix_app=app/startup.h
  zeltrix_shell=shell/platform.h)
set(probe ${LAYERS}/probe.cpp)

function(try_header layer header result)
  file(WRITE ${probe} "#include \"${header}\"\n")
  execute_process(COMMAND ${CXX} -std=c++${STANDARD} -fsyntax-only -I${LAYERS}/${layer} ${probe}
                  RESULT_VARIABLE code ERROR_VARIABLE errors OUTPUT_QUIET)
  if(code EQUAL 0)
    set(${result} "found" PARENT_SCOPE)
  elseif(errors MATCHES "probe.cpp:1:[0-9]+: fatal error: '?${header}'?: No such file|probe.cpp:1:[0-9]+: fatal error: '${header}' file not found")
    set(${result} "missing" PARENT_SCOPE)
  else()
    set(${result} "error: ${errors}" PARENT_SCOPE)
  endif()
endfunction()

list(LENGTH layers count)
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  list(GET layers ${i} entry)
  string(REPLACE "=" ";" entry ${entry})
  list(GET entry 0 layer)
  list(GET entry 1 own)
  try_header(${layer} ${own} result)
  if(NOT result STREQUAL "found")
    message(FATAL_ERROR "${layer} cannot include its own ${own}: ${result}")
  endif()
  if(i LESS last)
    math(EXPR first "${i} + 1")
    foreach(up RANGE ${first} ${last})
      list(GET layers ${up} above)
      string(REPLACE "=" ";" above ${above})
      list(GET above 1 upper)
      try_header(${layer} ${upper} result)
      if(NOT result STREQUAL "missing")
        message(FATAL_ERROR "${layer} reaches ${upper} of a layer above: ${result}")
      endif()
    endforeach()
  endif()
endforeach()
# The back-ends see the seam, never the core.
if(EXISTS ${LAYERS}/zeltrix_qt)
  foreach(header render/state.h app/startup.h)
    try_header(zeltrix_qt ${header} result)
    if(NOT result STREQUAL "missing")
      message(FATAL_ERROR "the Qt back-end reaches ${header}: ${result}")
    endif()
  endforeach()
endif()
file(REMOVE ${probe})
