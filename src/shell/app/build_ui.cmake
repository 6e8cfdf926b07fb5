# Builds the page in UI_DIR: "npm ci" when its packages are missing or the lock file is newer
# than the installed tree, then "npm run build" (output in UI_DIR/dist). Touches STAMP on success.
# VERSION, the project version, reaches the page's build as PICTARO_VERSION (its footer shows it).
set(installed ${UI_DIR}/node_modules/.package-lock.json)
if(NOT EXISTS ${installed} OR ${UI_DIR}/package-lock.json IS_NEWER_THAN ${installed})
  message(STATUS "npm ci in ${UI_DIR}")
  execute_process(COMMAND ${NPM} ci --no-audit --no-fund WORKING_DIRECTORY ${UI_DIR}
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "npm ci failed in ${UI_DIR}")
  endif()
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env PICTARO_VERSION=${VERSION} ${NPM} run build
                WORKING_DIRECTORY ${UI_DIR} RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT EXISTS ${UI_DIR}/dist/index.html)
  message(FATAL_ERROR "npm run build failed in ${UI_DIR}")
endif()
file(TOUCH ${STAMP})
