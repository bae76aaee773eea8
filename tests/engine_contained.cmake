# Fails when the engine leaks out of its door: a file under src/ outside
# src/engine includes an engine header (only the run driver may, to ask for
# the plan and to call the engine), or the engine includes anything of
# src/run/ or of src/input/ (the plain
# reader and the engine know nothing of each other):
#   cmake -DSOURCE_DIR=<src> -P engine_contained.cmake
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR not given")
endif()
set(include_line "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]+)[\">]")
file(GLOB_RECURSE sources "${SOURCE_DIR}/*.cpp" "${SOURCE_DIR}/*.h")
set(found "")
foreach(source IN LISTS sources)
  file(RELATIVE_PATH name "${SOURCE_DIR}" "${source}")
  file(STRINGS "${source}" lines REGEX "${include_line}")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "${include_line}.*" "\\1" included "${line}")
    if(name MATCHES "^engine/")
      if(included MATCHES "^run/" OR included MATCHES "^input/")
        string(APPEND found "  src/${name} includes ${included}\n")
      endif()
    elseif(included MATCHES "^engine/" AND NOT name STREQUAL "run/run_driver.cpp")
      string(APPEND found "  src/${name} includes ${included}\n")
    endif()
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "the engine outside its door:\n${found}")
endif()
list(LENGTH sources count)
message(STATUS "${count} files under src/: the engine behind its one door")
