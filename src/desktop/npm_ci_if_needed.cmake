# Installs the page's build tools with `npm ci`, unless ui/node_modules already matches
# package-lock.json (npm records what it installed in node_modules/.package-lock.json).
# Several build folders share one ui/node_modules, so it is never reinstalled needlessly.
#   cmake -DUI_DIR=... -DNPM=... -P npm_ci_if_needed.cmake
set(installed "${UI_DIR}/node_modules/.package-lock.json")
if(EXISTS "${installed}" AND NOT "${UI_DIR}/package-lock.json" IS_NEWER_THAN "${installed}")
  return()
endif()
execute_process(COMMAND "${NPM}" ci --no-audit --no-fund --loglevel=error
                WORKING_DIRECTORY "${UI_DIR}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "npm ci failed in ${UI_DIR}")
endif()
