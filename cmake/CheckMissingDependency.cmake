# Configures the tree with one outside package hidden from CMake and checks that
# the configure step stops and names the Debian package to install.
# -DSRC=<source tree> -DWORK=<scratch folder>
set(cases
  "Cups|libcups2-dev"
  "GTest|libgtest-dev"
  "Qt6|qt6-base-dev")
foreach(c IN LISTS cases)
  string(REPLACE "|" ";" parts "${c}")
  list(GET parts 0 package)
  list(GET parts 1 debian)
  file(REMOVE_RECURSE ${WORK}/${package})
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${SRC} -B ${WORK}/${package} -G Ninja
            -DCMAKE_DISABLE_FIND_PACKAGE_${package}=ON
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  file(REMOVE_RECURSE ${WORK}/${package})
  if(rc EQUAL 0)
    message(FATAL_ERROR "configuring without ${package} succeeded")
  endif()
  if(NOT err MATCHES "install the Debian package '${debian}'")
    message(FATAL_ERROR "configuring without ${package} did not name ${debian}:\n${err}")
  endif()
  message(STATUS "without ${package}: the configure step names ${debian}")
endforeach()
