# The core and the shell are layers, bottom up. zeltrix_layer(TARGET FOLDER
# sources...) makes the static library of one folder; it links the layer
# before it and sees, through a directory of links in the build tree, only
# its own folder and the folders of the layers below. An include of a folder
# above is then "file not found".
set(ZELTRIX_LAYER_FOLDERS "")
set(ZELTRIX_LAYER_BELOW "")

function(zeltrix_layer target folder)
  add_library(${target} STATIC ${ARGN})
  set(folders ${ZELTRIX_LAYER_FOLDERS} ${folder})
  set(view ${CMAKE_BINARY_DIR}/layers/${target})
  file(MAKE_DIRECTORY ${view})
  foreach(f IN LISTS folders)
    if(NOT EXISTS ${view}/${f})
      file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${f} ${view}/${f} SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(${target} PRIVATE ${view})
  if(ZELTRIX_LAYER_BELOW)
    target_link_libraries(${target} PUBLIC ${ZELTRIX_LAYER_BELOW})
  endif()
  zeltrix_exact(${target})
  set(ZELTRIX_LAYER_FOLDERS ${folders} PARENT_SCOPE)
  set(ZELTRIX_LAYER_BELOW ${target} PARENT_SCOPE)
endfunction()

# zeltrix_sees(TARGET folders...): TARGET sees only these folders of the
# source tree (the back-ends: the seam, their own folder, the resources).
function(zeltrix_sees target)
  set(view ${CMAKE_BINARY_DIR}/layers/${target})
  file(MAKE_DIRECTORY ${view})
  foreach(f IN LISTS ARGN)
    if(NOT EXISTS ${view}/${f})
      file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${f} ${view}/${f} SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(${target} PRIVATE ${view})
endfunction()
