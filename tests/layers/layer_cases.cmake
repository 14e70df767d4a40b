# Each case is one file in a small tree: "from-folder to-folder expected".
set(cases
  "config player refused"
  "records panel refused"
  "platform records refused"
  "panel dialogs refused"
  "dialogs player refused"
  "player shell refused"
  "mouse player refused"
  "cdaudio config accepted"
  "panel cdaudio accepted"
  "dialogs panel accepted"
  "shell player accepted"
  "records platform accepted"
  "gadgets platform refused"
  "platform/os platform/presenter refused"
  "platform/discs platform/mscdex refused"
  "platform/mscdex platform/discs accepted"
  "platform/presenter platform/mscdex accepted"
  "platform/system platform/presenter accepted"
  "platform/vga platform/graphics accepted"
  "platform/audio player refused"
  "player platform/presenter accepted"
  "platform/gadgets platform/os refused")
set(failures "")
set(n 0)
foreach(c ${cases})
  string(REPLACE " " ";" parts "${c}")
  list(GET parts 0 from)
  list(GET parts 1 to)
  list(GET parts 2 expected)
  math(EXPR n "${n} + 1")
  set(tree ${WORK}/${n})
  file(REMOVE_RECURSE ${tree})
  file(WRITE ${tree}/${from}/a.cpp "#include <vector>\n#include \"${to}/b.h\"\n")
  file(WRITE ${tree}/${to}/b.h "#pragma once\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DSRC=${tree} -P ${CHECK} RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(rc EQUAL 0)
    set(got accepted)
  else()
    set(got refused)
    if(NOT err MATCHES "${from}/a.cpp")
      list(APPEND failures "${c}: the refusal does not name ${from}/a.cpp: ${err}")
    endif()
  endif()
  if(NOT got STREQUAL expected)
    list(APPEND failures "${c}: got ${got}")
  endif()
endforeach()
if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "${text}")
endif()
