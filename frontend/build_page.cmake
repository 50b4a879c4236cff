# Runs the page build and replaces bin/static with its output (old hashed files
# would otherwise pile up there).
if(NOT NPM OR NOT EXISTS "${NPM}")
  message(FATAL_ERROR "npm not found: run make setup")
endif()
if(NOT EXISTS "${PAGE_DIR}/node_modules/.bin/vite")
  message(FATAL_ERROR "frontend/node_modules is missing: run make setup (it runs npm ci)")
endif()
execute_process(COMMAND "${NPM}" run --silent build
  WORKING_DIRECTORY "${PAGE_DIR}"
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "page build failed (npm run build exited with ${rc})")
endif()
file(REMOVE_RECURSE "${STATIC_DIR}")
file(COPY "${PAGE_DIR}/build/" DESTINATION "${STATIC_DIR}")
file(TOUCH "${STAMP}")
