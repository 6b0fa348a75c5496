# Shared helpers. Sources are gathered by folder so that adding a file needs no edit here.

# kestrova_sources(VAR dir...) collects *.cpp directly in each folder (not below).
function(kestrova_sources var)
  set(all)
  foreach(dir ${ARGN})
    file(GLOB found CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
    list(APPEND all ${found})
  endforeach()
  set(${var} ${all} PARENT_SCOPE)
endfunction()

# kestrova_add_fuzzer(name source... LIBS lib...)
# Always builds a replay binary (fuzz_<name>_replay) that runs every file of fuzz/corpus/<name>/ once
# and is registered with ctest; with KESTROVA_FUZZ on clang it also builds the libFuzzer binary fuzz_<name>.
function(kestrova_add_fuzzer name)
  cmake_parse_arguments(F "" "" "LIBS" ${ARGN})
  set(corpus ${PROJECT_SOURCE_DIR}/fuzz/corpus/${name})
  if(KESTROVA_FUZZ)
    add_executable(fuzz_${name} ${F_UNPARSED_ARGUMENTS})
    target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(fuzz_${name} PRIVATE ${F_LIBS})
  endif()
  if(KESTROVA_TESTS)
    add_executable(fuzz_${name}_replay ${F_UNPARSED_ARGUMENTS})
    target_link_libraries(fuzz_${name}_replay PRIVATE ${F_LIBS} kfuzz_replay_main)
    kestrova_test_code(fuzz_${name}_replay)
    add_test(NAME fuzz.${name} COMMAND fuzz_${name}_replay ${corpus})
  endif()
endfunction()

# kestrova_link_whole(interface library): programs linking `interface` take every object of `library`,
# whose static initialisers register what nothing else references.
function(kestrova_link_whole interface library)
  if(KESTROVA_LIBRARY_KIND STREQUAL "STATIC")
    target_link_libraries(${interface} INTERFACE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${library}>")
  else()
    target_link_libraries(${interface} INTERFACE ${library})
  endif()
endfunction()

# kestrova_test_code(target...): the sources of test programs only drive the engine and the window code,
# which keep their optimisation and every sanitizer. The test sources themselves are built unoptimised and
# with AddressSanitizer alone: the undefined-behaviour checks of GoogleTest's and QtTest's macro-heavy code
# (the dynamic-type checks above all) made each test source compile four times as long, and they check
# the test, not the program.
#
# Test programs are linked at a fixed address: as position-independent executables the sanitized test
# programs carried millions of relocations that every test process applied before it ran anything.
function(kestrova_test_code)
  foreach(target ${ARGN})
    if(KESTROVA_SANITIZE)
      target_compile_options(${target} PRIVATE -O0 -fno-sanitize=undefined)
    endif()
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      target_link_options(${target} PRIVATE -no-pie)
    endif()
  endforeach()
endfunction()
