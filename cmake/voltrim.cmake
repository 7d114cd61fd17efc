# The build's shared pieces: one interface target carrying the warning and sanitizer flags, and
# the include root that makes each library expose its own headers and nothing else.

# Everything voltrim compiles links voltrim_flags, so the warnings, -Werror and the sanitizers
# are usage requirements of one target rather than global flags.
add_library(voltrim_flags INTERFACE)
target_compile_options(voltrim_flags INTERFACE -Wall -Wextra -Wshadow)
if(VOLTRIM_WERROR)
  target_compile_options(voltrim_flags INTERFACE -Werror)
endif()

if(VOLTRIM_TSAN AND (VOLTRIM_SANITIZE OR VOLTRIM_FUZZ))
  message(FATAL_ERROR "the thread sanitizer cannot be combined with the address sanitizer")
endif()
set(voltrim_sanitizers "")
if(VOLTRIM_SANITIZE)
  list(APPEND voltrim_sanitizers address undefined)
endif()
if(VOLTRIM_TSAN)
  list(APPEND voltrim_sanitizers thread)
endif()
if(VOLTRIM_FUZZ)
  # Coverage for libFuzzer in every object; only the fuzz targets link the fuzzer's main.
  list(APPEND voltrim_sanitizers address undefined)
  target_compile_options(voltrim_flags INTERFACE -fsanitize=fuzzer-no-link)
endif()
list(REMOVE_DUPLICATES voltrim_sanitizers)
if(voltrim_sanitizers)
  list(JOIN voltrim_sanitizers "," sanitize)
  target_compile_options(voltrim_flags INTERFACE -fsanitize=${sanitize} -fno-omit-frame-pointer)
  if("undefined" IN_LIST voltrim_sanitizers)
    # Undefined behaviour ends the run, so a test or fuzzer reports it as a failure.
    target_compile_options(voltrim_flags INTERFACE -fno-sanitize-recover=undefined)
  endif()
  target_link_options(voltrim_flags INTERFACE -fsanitize=${sanitize})
endif()

# Debian's hardening, as dpkg-buildflags gives it with DEB_BUILD_MAINT_OPTIONS=hardening=+all:
# fortified libc calls, a strong stack protector, format checks, and relocations read-only and
# bound at start (the programs run as root under systemd). Fortification needs an optimised
# build, so a Debug build goes without it; the sanitizer builds, which check more, go without
# all of it.
option(VOLTRIM_HARDEN "Build with Debian's hardening flags" ON)
set(VOLTRIM_HARDENED OFF)  # all of it, fortification included: what the shipping test checks
if(VOLTRIM_HARDEN AND NOT voltrim_sanitizers)
  target_compile_options(voltrim_flags INTERFACE -fstack-protector-strong -Wformat
                                                 -Werror=format-security)
  target_link_options(voltrim_flags INTERFACE -Wl,-z,relro -Wl,-z,now)
  if(NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
    target_compile_options(voltrim_flags INTERFACE -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2)
    set(VOLTRIM_HARDENED ON)
  endif()
endif()

# voltrim_target_options(TARGET): the standard flags for a program, test or benchmark.
function(voltrim_target_options target)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_link_libraries(${target} INTERFACE voltrim_flags)
  else()
    target_link_libraries(${target} PRIVATE voltrim_flags)
  endif()
endfunction()

# voltrim_module(TARGET [AS NAME]): gives the library TARGET, defined in the current directory,
# its own include root and the standard flags. Its headers are included as "NAME/file.h" (NAME
# defaults to the directory's name; a nested NAME such as term/style is fine) by the library
# itself and by whatever links it, and by nothing else: the root is a directory in the build
# tree holding only a link NAME to this source directory, so an include of a module one does
# not link fails to compile.
function(voltrim_module target)
  cmake_parse_arguments(M "" "AS" "" ${ARGN})
  if(NOT M_AS)
    get_filename_component(M_AS ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  endif()
  set(root ${PROJECT_BINARY_DIR}/include/${target})
  get_filename_component(parent ${root}/${M_AS} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${M_AS} SYMBOLIC)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE $<BUILD_INTERFACE:${root}>)
  else()
    target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${root}>)
  endif()
  voltrim_target_options(${target})
  if(VOLTRIM_HEADER_CHECK)
    voltrim_header_check(${target} ${M_AS})
  endif()
endfunction()

# voltrim_header_check(TARGET NAME): an object library TARGET_headers compiling each header of
# the current source directory (and below) on its own, as "NAME/file.h" with TARGET's include
# roots, so a header that builds only because of what another included first fails the build.
option(VOLTRIM_HEADER_CHECK "Compile each module header on its own" OFF)
function(voltrim_header_check target name)
  file(GLOB_RECURSE headers RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  set(sources "")
  foreach(header ${headers})
    string(MAKE_C_IDENTIFIER ${header} id)
    set(tu ${PROJECT_BINARY_DIR}/header_check/${target}/${id}.cpp)
    file(CONFIGURE OUTPUT ${tu} CONTENT "#include \"${name}/${header}\"\n")
    list(APPEND sources ${tu})
  endforeach()
  if(sources)
    add_library(${target}_headers OBJECT ${sources})
    target_link_libraries(${target}_headers PRIVATE ${target})
    voltrim_target_options(${target}_headers)
  endif()
endfunction()

# voltrim_subdirectories(DIR...): add_subdirectory for each DIR below the current directory; a
# missing one fails the build.
function(voltrim_subdirectories)
  foreach(dir ${ARGN})
    add_subdirectory(${dir})
  endforeach()
endfunction()
