# Runs the asset generator into a fresh folder and compares every file with the build's data
# folder. Variables: GEN (generator), FONT, OUT (scratch folder), REF (data folder), FILES.
file(REMOVE_RECURSE ${OUT})
execute_process(COMMAND ${GEN} ${OUT} ${FONT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "asset generator failed: ${rc}")
endif()
foreach(f ${FILES})
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT}/${f} ${REF}/${f}
                  RESULT_VARIABLE diff)
  if(NOT diff EQUAL 0)
    message(FATAL_ERROR "${f} differs between two runs of the generator")
  endif()
endforeach()
message(STATUS "all generated files identical")
