# cmake -DROOT=dir -DBUILD=dir -DICON=file -DPREFIX=dir -P run_script_check.cmake
# ./run.sh without a display, building in BUILD: the picture whose path it
# prints is written and is not the icon, and the install then works on what
# run.sh built. The files the install takes are removed first, so each must
# have been built again by run.sh.
foreach(built platform/qt/zeltrix tools/zeltrix-render zeltrix.png picture.png)
  file(REMOVE ${BUILD}/${built})
endforeach()
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY ZELTRIX_VIEWER_BUILD=${BUILD}
          ZELTRIX_INSTALL=0 CMAKE_BUILD_PARALLEL_LEVEL=4 ${ROOT}/run.sh -w 8 -h 6
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "run.sh failed: ${result}\n${out}\n${err}")
endif()
string(STRIP "${out}" out)
string(REGEX REPLACE "^.*\n" "" picture "${out}")
if(NOT IS_ABSOLUTE "${picture}" OR NOT EXISTS "${picture}")
  message(FATAL_ERROR "run.sh printed no picture that exists: ${out}")
endif()
file(READ "${picture}" header LIMIT 24 HEX)
if(NOT header MATCHES "^89504e470d0a1a0a0000000d494844520000000800000006$")
  message(FATAL_ERROR "${picture} is no PNG of 8 x 6: ${header}")
endif()
file(SHA256 ${BUILD}/zeltrix.png built_icon)
file(SHA256 ${ICON} icon)
if(NOT built_icon STREQUAL icon)
  message(FATAL_ERROR "the icon ${BUILD}/zeltrix.png is not the icon any more")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -DBUILD=${BUILD} -DPREFIX=${PREFIX} -P ${CMAKE_CURRENT_LIST_DIR}/install_check.cmake
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the install after run.sh failed")
endif()
