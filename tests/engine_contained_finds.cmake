# The check of the engine's door run on a small tree with every kind of leak
# and every allowed include: it must fail and name exactly the leaks.
#   cmake -DCHECK=<engine_contained.cmake> -DFIXTURE=<tree> -P engine_contained_finds.cmake
execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${FIXTURE} -P ${CHECK}
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(status EQUAL 0)
  message(FATAL_ERROR "the check passed a tree with leaks:\n${output}")
endif()
set(leaks "src/engine/reader.cpp includes run/command_line.h"
          "src/engine/reader.cpp includes input/aflp_surv_reader.h"
          "src/input/reader.cpp includes engine/run_plan.h"
          "src/run/command_line.cpp includes engine/engine.h")
foreach(leak IN LISTS leaks)
  string(FIND "${output}" "${leak}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the check missed: ${leak}\n${output}")
  endif()
endforeach()
string(REGEX MATCHALL " includes " named "${output}")
list(LENGTH named count)
if(NOT count EQUAL 4)
  message(FATAL_ERROR "the check named allowed includes as leaks:\n${output}")
endif()
