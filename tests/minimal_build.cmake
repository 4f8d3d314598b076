# A fresh configure as on a machine without GoogleTest and Google Benchmark
# must still build instrument-expand, and the program must work.
#
#   cmake -DSOURCE=<repository> -DBINARY=<scratch directory> -DGENERATOR=<generator>
#         -DCXX=<compiler> -P minimal_build.cmake

file(REMOVE_RECURSE ${BINARY})
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BINARY} -G ${GENERATOR}
          -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_BUILD_TYPE=Debug
          -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configure without GoogleTest failed:\n${out}\n${err}")
endif()
if(NOT err MATCHES "GoogleTest not found")
  message(FATAL_ERROR "the configure did not say that the unit tests are left out:\n${err}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY} --target instrument-expand -j 2
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "building instrument-expand without GoogleTest failed:\n${out}\n${err}")
endif()
execute_process(COMMAND ${BINARY}/instrument-expand ${SOURCE}/tests/tools/clean.rs
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out MATCHES "__lantern_attr_span")
  message(FATAL_ERROR "instrument-expand built without GoogleTest does not work:\n${out}\n${err}")
endif()
file(REMOVE_RECURSE ${BINARY})
