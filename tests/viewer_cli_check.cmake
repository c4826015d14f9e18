# cmake -DVIEWER=file -DVERSION=x.y.z -P viewer_cli_check.cmake
# The Qt program without a display: --help and --version answer before Qt
# starts, anything else ends with one line and exit code 2.
set(help_start "usage: zeltrix \\[options\\]\n")
set(help_options "\nThe viewer's options, each a word and a number:\n  -w %d -h %d          picture size \\(640 x 480\\)\n")
set(help_end "  -z %d                zoom animation mode 0 to 2 \\(1\\)\n$")
set(no_display "^zeltrix: no display \\(DISPLAY and WAYLAND_DISPLAY are unset\\)\n$")
# Each case: platform|arguments|exit code|stdout pattern|stderr pattern, the
# arguments split at commas, "-" for none.
set(cases
  "-|--help|0|^${help_start}.*${help_options}.*${help_end}|^$"
  "-|-t,4,--help|0|^${help_start}|^$"
  "-|--version|0|^zeltrix ${VERSION}\n$|^$"
  "-|--version,--help|0|^zeltrix ${VERSION}\n$|^$"
  "offscreen|--help|0|^${help_start}|^$"
  "-|-|2|^$|${no_display}"
  "-|-t,4,-w,64|2|^$|${no_display}"
  "xcb|-|2|^$|${no_display}"
  "-|-platform,xcb|2|^$|${no_display}")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 qpa)
  list(GET fields 1 arguments)
  list(GET fields 2 expected_code)
  list(GET fields 3 expected_out)
  list(GET fields 4 expected_err)
  string(REPLACE "," ";" arguments "${arguments}")
  if(arguments STREQUAL "-")
    set(arguments "")
  endif()
  set(environment --unset=DISPLAY --unset=WAYLAND_DISPLAY --unset=QT_QPA_PLATFORM)
  if(NOT qpa STREQUAL "-")
    list(APPEND environment QT_QPA_PLATFORM=${qpa})
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${environment} ${VIEWER} ${arguments}
    RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 30)
  if(NOT code STREQUAL expected_code OR NOT out MATCHES "${expected_out}" OR NOT err MATCHES "${expected_err}")
    message(FATAL_ERROR "zeltrix ${arguments} (QT_QPA_PLATFORM ${qpa}): exit ${code}, expected ${expected_code}\n"
                        "stdout:\n${out}\nstderr:\n${err}")
  endif()
endforeach()
