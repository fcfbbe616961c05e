# Runs the page tests; installs the page's tools first when they are missing
# (a fresh clone, or a build without the desktop program).
if(NOT EXISTS "${UI_DIR}/node_modules/.package-lock.json")
  execute_process(
    COMMAND "${NPM}" ci --no-audit --no-fund --loglevel=error
    WORKING_DIRECTORY "${UI_DIR}"
    RESULT_VARIABLE ci_result)
  if(NOT ci_result EQUAL 0)
    message(FATAL_ERROR "npm ci failed in ${UI_DIR}")
  endif()
endif()

execute_process(
  COMMAND "${NPM}" test
  WORKING_DIRECTORY "${UI_DIR}"
  RESULT_VARIABLE test_result)
if(NOT test_result EQUAL 0)
  message(FATAL_ERROR "page tests failed")
endif()
