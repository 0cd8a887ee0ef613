# cmake -DSOURCE=data/help -DCONTEXTS=src/app/help_contexts.h -DICON=icon.png -DOUT=dir -P HelpProject.cmake
# Lays out the help project for chmcmd in OUT: the topics, style sheet and contents as they are,
# the icon as images/zeph8.png, zeph8.hhp with its [MAP] and CSHelp.txt with the numbers of the
# context header in place of the names.
file(STRINGS ${CONTEXTS} lines REGEX "^#define IDH_[A-Za-z0-9_]+ +[0-9]+")
foreach(line ${lines})
  string(REGEX REPLACE "^#define (IDH_[A-Za-z0-9_]+) +([0-9]+).*" "\\1;\\2" pair "${line}")
  list(GET pair 0 name)
  list(GET pair 1 number)
  set(number_${name} ${number})
endforeach()

file(READ ${SOURCE}/zeph8.hhp.in project)
# The map: every name with an alias (chmcmd refuses a number without one).
string(REGEX MATCHALL "\n(IDH_[A-Za-z0-9_]+)=" aliases "${project}")
set(map "")
foreach(alias ${aliases})
  string(REGEX REPLACE "\n(IDH_[A-Za-z0-9_]+)=" "\\1" name "${alias}")
  if(NOT DEFINED number_${name})
    message(FATAL_ERROR "zeph8.hhp.in: ${name} is not in ${CONTEXTS}")
  endif()
  string(APPEND map "#define ${name} ${number_${name}}\n")
endforeach()
if(map STREQUAL "")
  message(FATAL_ERROR "No help context numbers for the aliases of zeph8.hhp.in")
endif()

file(GLOB old ${OUT}/*)
if(old)
  file(REMOVE_RECURSE ${old})
endif()
file(MAKE_DIRECTORY ${OUT}/images)
file(GLOB topics ${SOURCE}/*.htm ${SOURCE}/*.css ${SOURCE}/*.hhc ${SOURCE}/*.hhk)
file(COPY ${topics} DESTINATION ${OUT})
file(COPY_FILE ${ICON} ${OUT}/images/zeph8.png)

string(REPLACE "@HELP_MAP@" "${map}" project "${project}")
file(WRITE ${OUT}/zeph8.hhp "${project}")

# CSHelp.txt: ".topic IDH_NAME" becomes ".topic NUMBER"; a name the header lacks stops the build.
file(STRINGS ${SOURCE}/CSHelp.txt popups ENCODING UTF-8)
set(text "")
foreach(line IN LISTS popups)
  if(line MATCHES "^\\.topic +(IDH_[A-Za-z0-9_]+) *$")
    set(name ${CMAKE_MATCH_1})
    if(NOT DEFINED number_${name})
      message(FATAL_ERROR "CSHelp.txt: ${name} is not in ${CONTEXTS}")
    endif()
    set(line ".topic ${number_${name}}")
  endif()
  string(APPEND text "${line}\r\n")
endforeach()
file(WRITE ${OUT}/CSHelp.txt "${text}")
