# The browser tests: the particle page and the page library in headless
# Chromium against vesk-host and the particle modules (page_test.mjs), and
# the tone page with its audio and settings file (tone_test.mjs), a
# module's output in the page and its restart on a rebuild with --watch
# (output_test.mjs). The hello example's page tests (hello_page_test.mjs,
# hello_crash_test.mjs, hello_input_test.mjs) use the modules the kit test
# builds and are registered beside it, in cmake/kit_test.cmake. Each
# reports itself skipped (exit 77) when Chromium or playwright-core is
# missing; scripts/install-deps.sh installs both.
find_program(VESK_NODE node)
set(_browser_test_dir ${CMAKE_CURRENT_LIST_DIR})

if(VESK_NODE)
  set(_browser_test_args --host $<TARGET_FILE:vesk-host>)
  if(TARGET page_object_test_module)
    list(APPEND _browser_test_args
      --page-object-module $<TARGET_FILE:page_object_test_module>)
  endif()
  # A module that ends before it starts, for the pages' failure messages.
  set(_exiting_module_args)
  if(TARGET hostile_module)
    set(_exiting_module_args --exiting-module $<TARGET_FILE:hostile_module>)
  endif()
  list(APPEND _browser_test_args ${_exiting_module_args})
  # The screenshot lands in the build tree; README's picture
  # (docs/particle-page.png) is a copy of one taken by this test.
  list(APPEND _browser_test_args
    --screenshot ${CMAKE_BINARY_DIR}/particle-page.png)
  add_test(NAME browser_particle_page
    COMMAND ${VESK_NODE} ${_browser_test_dir}/page_test.mjs
            ${_browser_test_args}
    WORKING_DIRECTORY ${_browser_test_dir})
  add_test(NAME browser_tone_page
    COMMAND ${VESK_NODE} ${_browser_test_dir}/tone_test.mjs
            --host $<TARGET_FILE:vesk-host>
            ${_exiting_module_args}
    WORKING_DIRECTORY ${_browser_test_dir})
  add_test(NAME browser_module_output
    COMMAND ${VESK_NODE} ${_browser_test_dir}/output_test.mjs
            --host $<TARGET_FILE:vesk-host>
            --page-object-module $<TARGET_FILE:page_object_test_module>
    WORKING_DIRECTORY ${_browser_test_dir})
else()
  message(STATUS "node not found: the browser tests will be skipped")
  foreach(_browser_test browser_particle_page browser_tone_page
          browser_module_output)
    add_test(NAME ${_browser_test}
      COMMAND sh -c "echo 'SKIPPED: the browser test needs node'; exit 77")
  endforeach()
endif()
set_tests_properties(browser_particle_page browser_tone_page
  browser_module_output PROPERTIES
  SKIP_RETURN_CODE 77
  TIMEOUT 600
  # Heavy on both processors: keep other tests from timing out beside it.
  RUN_SERIAL TRUE)

if(NOT EXISTS /usr/bin/chromium)
  message(STATUS "chromium not installed: the browser tests will be skipped")
endif()

