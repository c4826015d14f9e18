# Instrumented builds. ZELTRIX_SANITIZE lists the sanitizers every target is
# built with, e.g. "address;undefined" or "thread"; a report ends the program
# at once, so no finding scrolls past unnoticed. ZELTRIX_FUZZ adds the
# coverage instrumentation of libFuzzer (clang only) and builds fuzz/.
set(ZELTRIX_SANITIZE "" CACHE STRING "Sanitizers for every target: address;undefined or thread")
option(ZELTRIX_FUZZ "Build the libFuzzer targets in fuzz/ (clang only)" OFF)

if(ZELTRIX_SANITIZE)
  if(MSVC)
    message(FATAL_ERROR "ZELTRIX_SANITIZE needs GCC or clang")
  endif()
  if("thread" IN_LIST ZELTRIX_SANITIZE AND "address" IN_LIST ZELTRIX_SANITIZE)
    message(FATAL_ERROR "ThreadSanitizer and AddressSanitizer cannot share a build")
  endif()
  list(JOIN ZELTRIX_SANITIZE "," zeltrix_sanitizers)
  set(zeltrix_sanitizer_flags -fsanitize=${zeltrix_sanitizers} -fno-sanitize-recover=all
      -fno-omit-frame-pointer)
  # A double converted to an integer it does not fit is undefined too; GCC
  # leaves that check out of "undefined".
  if("undefined" IN_LIST ZELTRIX_SANITIZE)
    list(APPEND zeltrix_sanitizer_flags -fsanitize=float-cast-overflow)
  endif()
  add_compile_options(${zeltrix_sanitizer_flags})
  add_link_options(${zeltrix_sanitizer_flags})
endif()

if(ZELTRIX_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "ZELTRIX_FUZZ needs clang (-DCMAKE_CXX_COMPILER=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
