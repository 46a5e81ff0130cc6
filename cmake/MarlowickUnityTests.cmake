# Unity builds of the test programs: the test files of one folder are compiled as a few
# translation units rather than one each, so that googletest's and the library's headers and
# templates are compiled (and instrumented by the sanitizers) once per unit rather than once
# per file. That is most of a sanitized build's time.
#
# The files of a unit share one translation unit: a name a test file declares at namespace
# scope (in an anonymous namespace too, `static` too) must not be declared by another test
# file of the same folder. Two that are say so at build time ("redefinition of ...", naming
# both files). Give the helper a name of its own, or move one both use into a shared header
# of the folder (or list the file after ALONE, below). Units never span folders, and a file's unit follows from its own name and
# its folder's count of files, so a new file can clash only with files of its own folder. A file that must stand alone
# (a macro it defines, say, or helpers named as another file's) is listed after ALONE.
#
# Two helpers of one name and other parameters build without a word: each file's overload
# is then the other's too, and a call may reach the wrong one. The test <target>UnitHelpers
# (scripts/check-unity-helper-names.py) fails while two files of a unit define file-local
# functions of one name.
option(MARLOWICK_UNITY_TESTS "Compile the test programs' files in units of a folder's files" ON)
# At most about this many files to a unit, so that a large folder still spreads over cores.
set(MARLOWICK_UNITY_FILES 10)

# marlowick_unity_tests(<target> [ALONE <file>...]): groups the target's *Tests.cpp files by
# folder, but the files ALONE names (relative to the current source folder), each compiled on
# its own.
function(marlowick_unity_tests target)
  cmake_parse_arguments(arg "" "" "ALONE" ${ARGN})
  if(NOT MARLOWICK_UNITY_TESTS)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  list(FILTER sources INCLUDE REGEX "Tests\\.cpp$")
  foreach(alone IN LISTS arg_ALONE)
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${alone})
      message(FATAL_ERROR "marlowick_unity_tests: no file ${alone} to leave alone")
    endif()
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${alone})
  endforeach()
  set(folders "")
  foreach(source IN LISTS sources)
    get_filename_component(folder ${source} DIRECTORY)
    string(MAKE_C_IDENTIFIER "${folder}" key)
    list(APPEND folders ${key})
    list(APPEND files_${key} ${source})
  endforeach()
  list(REMOVE_DUPLICATES folders)
  foreach(key IN LISTS folders)
    list(LENGTH files_${key} count)
    math(EXPR parts "(${count} + ${MARLOWICK_UNITY_FILES} - 1) / ${MARLOWICK_UNITY_FILES}")
    foreach(source IN LISTS files_${key})
      # The part from the file's own name, so that a new file moves no other file.
      get_filename_component(name ${source} NAME)
      string(MD5 hash "${name}")
      string(SUBSTRING "${hash}" 0 4 hash)
      math(EXPR part "0x${hash} % ${parts}")
      get_filename_component(folder ${source} DIRECTORY)
      file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${folder})
      string(MAKE_C_IDENTIFIER "${folder}_${part}" group)
      set_source_files_properties(${source} PROPERTIES UNITY_GROUP ${group})
      string(APPEND manifest "${group}\t${source}\n")
    endforeach()
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  set(manifestPath ${CMAKE_CURRENT_BINARY_DIR}/${target}-units.txt)
  file(CONFIGURE OUTPUT ${manifestPath} CONTENT "${manifest}" @ONLY)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_test(NAME ${target}UnitHelpers
    COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/scripts/check-unity-helper-names.py ${manifestPath})
endfunction()
