# Installs the built library into WORK_DIR/prefix and builds and runs the
# program in CONSUMER_DIR against the installed copy, once through
# pkg-config and once through find_package(Zentrova). Any failing step fails
# the test. Everything it writes stays under WORK_DIR. Given JAVA, it also
# checks the Java parts: zentrova.jar and libzentrovajni.so installed, and
# the Java example compiled against the installed jar and run against the
# installed libraries.
#
#   BUILD_DIR       the build tree to install from
#   WORK_DIR        scratch directory, emptied first
#   CONSUMER_DIR    main.c and the CMake project that uses the package
#   CONFIG          configuration to install (may be empty)
#   VERSION         the version the package must report
#   LIBDIR          library directory, relative to the prefix
#   INCLUDEDIR      header directory, relative to the prefix
#   C_COMPILER      the C compiler of the build tree
#   GENERATOR       the CMake generator of the build tree
#   MAKE_PROGRAM    its build tool
#   SANITIZE_FLAGS  compile and link flags of an instrumented library, or empty
#   DATADIR         data directory, relative to the prefix (default share)
#   JAVA, JAVAC     the JDK's java and javac, when the Java parts are built
#   JAVA_EXAMPLE    the Java example's source (ZentrovaDemo.java)
cmake_minimum_required(VERSION 3.25)

foreach(var BUILD_DIR WORK_DIR CONSUMER_DIR VERSION LIBDIR INCLUDEDIR C_COMPILER GENERATOR)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "install_consumer.cmake needs -D${var}=...")
  endif()
endforeach()

if(NOT DATADIR)
  set(DATADIR share)
endif()
if(JAVA)
  foreach(var JAVAC JAVA_EXAMPLE)
    if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
      message(FATAL_ERROR "install_consumer.cmake needs -D${var}=... with JAVA")
    endif()
  endforeach()
endif()

set(prefix "${WORK_DIR}/prefix")
set(libdir "${prefix}/${LIBDIR}")
set(includedir "${prefix}/${INCLUDEDIR}")
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

# Runs a command; stops the test with its output when it fails.
function(run_step what)
  execute_process(COMMAND ${ARGN}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc STREQUAL "0")
    string(JOIN " " command ${ARGN})
    message(FATAL_ERROR "${what} failed (${rc}):\n${command}\n${out}${err}")
  endif()
  set(step_output "${out}" PARENT_SCOPE)
  set(step_errors "${err}" PARENT_SCOPE)
  message(STATUS "${what}: ok")
endfunction()

# An inherited DESTDIR would put the files elsewhere.
unset(ENV{DESTDIR})

# 1. Install the library, and nothing but the library (and its Java parts).
set(config_args "")
if(CONFIG)
  set(config_args --config "${CONFIG}")
endif()
run_step("install" "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}" ${config_args})

set(expected
  "${INCLUDEDIR}/VG/openvg.h"
  "${INCLUDEDIR}/VG/vgext.h"
  "${INCLUDEDIR}/VG/vgu.h"
  "${LIBDIR}/libzentrova.so"
  "${LIBDIR}/libzentrova.so.1"
  "${LIBDIR}/libzentrova.so.${VERSION}"
  "${LIBDIR}/pkgconfig/zentrova.pc"
  "${LIBDIR}/cmake/Zentrova/ZentrovaConfig.cmake"
  "${LIBDIR}/cmake/Zentrova/ZentrovaConfigVersion.cmake"
  "${LIBDIR}/cmake/Zentrova/ZentrovaTargets.cmake")
set(java_parts "${DATADIR}/java/zentrova.jar" "${LIBDIR}/libzentrovajni.so")
file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE "${prefix}" "${prefix}/*")
set(missing "")
foreach(file IN LISTS expected)
  if(NOT file IN_LIST installed)
    list(APPEND missing "${file}")
  endif()
endforeach()
set(extra "")
foreach(file IN LISTS installed)
  # The per-configuration part of the exported targets is named after the
  # configuration (-release, -relwithdebinfo, -noconfig, ...).
  if(NOT file IN_LIST expected
     AND NOT file MATCHES "^${LIBDIR}/cmake/Zentrova/ZentrovaTargets-[a-z]+\\.cmake$")
    list(APPEND extra "${file}")
  endif()
endforeach()
# The Java parts must be there when the test was told about them; without
# JAVA they may be there (a build of the binding is tested by its own test)
# but only both together.
set(java_found "")
foreach(file IN LISTS java_parts)
  if(file IN_LIST installed)
    list(APPEND java_found "${file}")
    list(REMOVE_ITEM extra "${file}")
  elseif(JAVA)
    list(APPEND missing "${file}")
  endif()
endforeach()
if(java_found AND NOT java_found STREQUAL java_parts)
  list(APPEND missing "the Java parts together (found only ${java_found})")
endif()
if(missing OR extra)
  message(FATAL_ERROR "installed files differ from the library's:\n"
                      "missing: ${missing}\nnot expected: ${extra}")
endif()
foreach(link "${libdir}/libzentrova.so" "${libdir}/libzentrova.so.1")
  if(NOT IS_SYMLINK "${link}")
    message(FATAL_ERROR "${link} should be a link to libzentrova.so.${VERSION}")
  endif()
endforeach()

separate_arguments(sanitize UNIX_COMMAND "${SANITIZE_FLAGS}")

# 2. pkg-config: only the installed file may be found.
find_program(PKG_CONFIG pkg-config REQUIRED)
set(ENV{PKG_CONFIG_PATH} "${libdir}/pkgconfig")
unset(ENV{PKG_CONFIG_SYSROOT_DIR})
run_step("pkg-config --modversion" "${PKG_CONFIG}" --modversion zentrova)
string(STRIP "${step_output}" pc_version)
if(NOT pc_version STREQUAL VERSION)
  message(FATAL_ERROR "pkg-config reports version '${pc_version}', the library is ${VERSION}")
endif()
run_step("pkg-config --cflags --libs" "${PKG_CONFIG}" --cflags --libs zentrova)
string(STRIP "${step_output}" pc_flags)
foreach(flag "-I${includedir}" "-L${libdir}" "-lzentrova")
  string(FIND " ${pc_flags} " " ${flag} " at)
  if(at EQUAL -1)
    message(FATAL_ERROR "pkg-config flags '${pc_flags}' lack ${flag}")
  endif()
endforeach()
separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
set(pc_app "${WORK_DIR}/app-pkg-config")
run_step("build with pkg-config"
  "${C_COMPILER}" -std=c99 -Wall -Wextra -Werror -pedantic ${sanitize}
  "${CONSUMER_DIR}/main.c" -o "${pc_app}" ${pc_flags})
run_step("run the pkg-config build" "${CMAKE_COMMAND}" -E env "LD_LIBRARY_PATH=${libdir}" "${pc_app}")

# 3. find_package(Zentrova) in a CMake project of its own.
set(cmake_build "${WORK_DIR}/cmake-build")
set(make_args "")
if(MAKE_PROGRAM)
  set(make_args "-DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}")
endif()
set(build_type "${CONFIG}")
if(NOT build_type)
  set(build_type Release)
endif()
run_step("configure the CMake project"
  "${CMAKE_COMMAND}" -S "${CONSUMER_DIR}" -B "${cmake_build}" -G "${GENERATOR}" ${make_args}
  "-DCMAKE_C_COMPILER=${C_COMPILER}"
  "-DCMAKE_BUILD_TYPE=${build_type}"
  "-DCMAKE_PREFIX_PATH=${prefix}"
  "-DCMAKE_C_FLAGS=${SANITIZE_FLAGS}"
  "-DCMAKE_EXE_LINKER_FLAGS=${SANITIZE_FLAGS}"
  "-DZENTROVA_VERSION=${VERSION}")
# The package found must be the one just installed.
file(STRINGS "${cmake_build}/CMakeCache.txt" found_dir REGEX "^Zentrova_DIR:")
string(REGEX REPLACE "^Zentrova_DIR:[A-Z]+=" "" found_dir "${found_dir}")
file(REAL_PATH "${found_dir}" found_dir)
file(REAL_PATH "${libdir}/cmake/Zentrova" installed_dir)
if(NOT found_dir STREQUAL installed_dir)
  message(FATAL_ERROR "find_package(Zentrova) found ${found_dir}, not ${installed_dir}")
endif()
run_step("build the CMake project" "${CMAKE_COMMAND}" --build "${cmake_build}" --config "${build_type}")
# CMake puts the installed library's directory into the program's run path.
set(cmake_app "${cmake_build}/zentrova_consumer")
if(EXISTS "${cmake_build}/${build_type}/zentrova_consumer")
  set(cmake_app "${cmake_build}/${build_type}/zentrova_consumer")
endif()
run_step("run the CMake build" "${cmake_app}")

# 4. The Java example, compiled against the installed jar and run with the
# installed libraries only: the binding finds libzentrova beside itself.
if(JAVA)
  set(jar "${prefix}/${DATADIR}/java/zentrova.jar")
  set(classes "${WORK_DIR}/java-classes")
  run_step("compile the Java example" "${JAVAC}" --release 17 -Xlint:all -Werror -cp "${jar}" -d "${classes}"
           "${JAVA_EXAMPLE}")
  set(png "${WORK_DIR}/java-demo.png")
  run_step("run the Java example"
    "${CMAKE_COMMAND}" -E env --unset=LD_LIBRARY_PATH
    "${JAVA}" -Xcheck:jni "-Djava.library.path=${libdir}" -cp "${jar}:${classes}" ZentrovaDemo "${png}")
  if("${step_output}${step_errors}" MATCHES "WARNING|FATAL ERROR|Exception in thread")
    message(FATAL_ERROR "the Java example ran with JNI warnings:\n${step_output}${step_errors}")
  endif()
  file(SIZE "${png}" png_size)
  if(png_size LESS 100)
    message(FATAL_ERROR "the Java example wrote no picture (${png})")
  endif()
  file(READ "${png}" png_signature LIMIT 8 HEX)
  if(NOT png_signature STREQUAL "89504e470d0a1a0a")
    message(FATAL_ERROR "${png} is no PNG file")
  endif()
endif()
