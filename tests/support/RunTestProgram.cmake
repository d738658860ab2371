# cmake -DEMULATOR=wine -DPROGRAM=path [-DARGUMENTS=a;b] -P RunTestProgram.cmake
#
# Runs one GoogleTest program and passes it only when all of these hold:
#   - it ended with exit code 0: a crash after its summary (at teardown, with
#     modules still loaded) ends it with another code;
#   - its output holds the summary with at least one test passed: under Wine
#     a program that dies inside a window procedure can end with code 0
#     before it gets there, and a run whose every test was skipped or
#     filtered out says "[  PASSED  ] 0 tests.";
#   - no test failed.
# The program's output is shown as it comes.
if(NOT PROGRAM)
    message(FATAL_ERROR "usage: cmake -DEMULATOR=wine -DPROGRAM=path [-DARGUMENTS=...] -P RunTestProgram.cmake")
endif()

execute_process(COMMAND ${EMULATOR} ${PROGRAM} ${ARGUMENTS}
                RESULT_VARIABLE code
                OUTPUT_VARIABLE output
                ECHO_OUTPUT_VARIABLE)

set(reasons "")
if(NOT code STREQUAL "0")
    list(APPEND reasons "it ended with exit code ${code}")
endif()
string(REGEX MATCH "\n\\[  PASSED  \\] ([0-9]+) tests?\\." summary "\n${output}")
if(NOT summary)
    list(APPEND reasons "it printed no summary of passed tests")
elseif(CMAKE_MATCH_1 EQUAL 0)
    list(APPEND reasons "not one test ran and passed")
endif()
if(output MATCHES "\n\\[  FAILED  \\]")
    list(APPEND reasons "a test failed")
endif()

if(reasons)
    string(REPLACE ";" "; " reasons "${reasons}")
    message(FATAL_ERROR "${PROGRAM} did not pass: ${reasons}")
endif()
