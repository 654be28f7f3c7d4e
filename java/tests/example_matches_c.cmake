# Draws the small scene twice, with the C demo and with the Java example
# through the binding, and compares the two PNG files pixel for pixel.
#
#   JAVA               the java launcher
#   C_DEMO             the C demo (zentrova_demo)
#   LIBRARY_PATH       java.library.path: the directories of libzentrovajni and libzentrova
#   CLASSPATH          zentrova.jar and the example's classes
#   COMPARE_CLASSPATH  the classes of PngCompare
#   WORK_DIR           scratch directory, emptied first
cmake_minimum_required(VERSION 3.25)

foreach(var JAVA C_DEMO LIBRARY_PATH CLASSPATH COMPARE_CLASSPATH WORK_DIR)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "example_matches_c.cmake needs -D${var}=...")
  endif()
endforeach()

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

# Runs a command and echoes its output (CTest scans it for JNI warnings);
# stops the test when it fails.
function(run_step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  message(STATUS "${what}:\n${out}${err}")
  if(NOT rc STREQUAL "0")
    string(JOIN " " command ${ARGN})
    message(FATAL_ERROR "${what} failed (${rc}):\n${command}")
  endif()
endfunction()

set(c_png "${WORK_DIR}/small-c.png")
set(java_png "${WORK_DIR}/small-java.png")
run_step("the C demo" "${C_DEMO}" --scene small "${c_png}")
run_step("the Java example"
  "${JAVA}" -Xcheck:jni "-Djava.library.path=${LIBRARY_PATH}" -cp "${CLASSPATH}" ZentrovaDemo "${java_png}")
run_step("the comparison" "${JAVA}" -cp "${COMPARE_CLASSPATH}" PngCompare "${c_png}" "${java_png}")
