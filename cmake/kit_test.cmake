# The kit's tests.
#
# kit_hello (cmake/run_kit_test.cmake): installs this build into a fresh
# prefix, moves it, builds the installed examples/hello against it in both
# flavours, compiles every installed header from the installation alone,
# and runs hello_example_test on the result; then has the installed
# vesk-new-module write a project, builds it against the installation in
# both flavours, plays its page script on both in the installed vesk-host
# and runs new_module_test on the result. Registered where the kit is
# complete: both flavours, the host, no sanitizer.
#
# browser_hello_page (host/browser_test/hello_page_test.mjs): the hello
# page in headless Chromium, served by the installed vesk-host through the
# example's serve.sh with the modules kit_hello built (a fixture: ctest runs
# kit_hello first). Skipped (77) without node, Chromium or playwright-core,
# like browser_particle_page.
#
# browser_hello_crash (host/browser_test/hello_crash_test.mjs): the
# installed vesk-host serving a web folder that holds only hello.html, with
# the modules kit_hello built registered by --module; the page's crash()
# call ends the module and the exit message the page shows names the
# function that faulted, in both flavours (the same fixture and skip).
#
# browser_hello_input (host/browser_test/hello_input_test.mjs): the build's
# vesk-host serving a web folder that holds only the source tree's
# hello.html, with the modules kit_hello built: clicks, keys, focus and the
# device pixel ratio reach the module, in both flavours (the same fixture
# and skip).
#
# kit_package (scripts/check-deb-package.sh): cpack -G DEB, and the
# package's file list holds what the kit needs and nothing of the build.
#
# docs_modules_blocks (scripts/check-doc-blocks.sh): every code block of
# docs/modules.md is part of a file of examples/hello, which kit_hello
# builds and runs.
if(TARGET vesk-host AND VESK_BUILD_I386 AND NOT VESK_SANITIZE)
  add_executable(hello_example_test
    ${CMAKE_SOURCE_DIR}/host/app/hello_example_test.cc ${VESK_DOCTEST_MAIN})
  target_link_libraries(hello_example_test PRIVATE vesk_host_app)
  add_executable(new_module_test
    ${CMAKE_SOURCE_DIR}/host/app/new_module_test.cc ${VESK_DOCTEST_MAIN})
  target_link_libraries(new_module_test PRIVATE vesk_host_app)
  add_test(NAME kit_hello
    COMMAND ${CMAKE_COMMAND}
      -DBUILD_DIR=${CMAKE_BINARY_DIR}
      -DCHECK_PROGRAM=$<TARGET_FILE:hello_example_test>
      -DNEW_MODULE_CHECK_PROGRAM=$<TARGET_FILE:new_module_test>
      -DCXX=${CMAKE_CXX_COMPILER}
      -P ${CMAKE_SOURCE_DIR}/cmake/run_kit_test.cmake)
  # Two builds of the example and two of the new project (one per flavour)
  # and a module run under qemu-i386; a hang fails the run instead of
  # stalling it.
  set_tests_properties(kit_hello PROPERTIES TIMEOUT 900
    FIXTURES_SETUP hello_kit)

  find_program(VESK_NODE node)
  if(VESK_NODE)
    add_test(NAME browser_hello_page
      COMMAND ${VESK_NODE}
        ${CMAKE_SOURCE_DIR}/host/browser_test/hello_page_test.mjs
        --hello-dir ${CMAKE_BINARY_DIR}/kit-test/hello
        --prefix ${CMAKE_BINARY_DIR}/kit-test/moved-prefix
      WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/host/browser_test)
    add_test(NAME browser_hello_crash
      COMMAND ${VESK_NODE}
        ${CMAKE_SOURCE_DIR}/host/browser_test/hello_crash_test.mjs
        --hello-dir ${CMAKE_BINARY_DIR}/kit-test/hello
        --prefix ${CMAKE_BINARY_DIR}/kit-test/moved-prefix
      WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/host/browser_test)
    # Input in the example's page, served by the build's host.
    add_test(NAME browser_hello_input
      COMMAND ${VESK_NODE}
        ${CMAKE_SOURCE_DIR}/host/browser_test/hello_input_test.mjs
        --host $<TARGET_FILE:vesk-host>
        --hello-dir ${CMAKE_BINARY_DIR}/kit-test/hello
        --page ${CMAKE_SOURCE_DIR}/examples/hello/hello.html
      WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/host/browser_test)
  else()
    foreach(_hello_test browser_hello_page browser_hello_crash
            browser_hello_input)
      add_test(NAME ${_hello_test}
        COMMAND sh -c "echo 'SKIPPED: the browser test needs node'; exit 77")
    endforeach()
  endif()
  set_tests_properties(browser_hello_page browser_hello_crash
    browser_hello_input PROPERTIES
    SKIP_RETURN_CODE 77
    TIMEOUT 600
    FIXTURES_REQUIRED hello_kit
    RUN_SERIAL TRUE)

  add_test(NAME kit_package
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/check-deb-package.sh
            ${CMAKE_BINARY_DIR})
  set_tests_properties(kit_package PROPERTIES TIMEOUT 900)
endif()

add_test(NAME docs_modules_blocks
  COMMAND ${CMAKE_SOURCE_DIR}/scripts/check-doc-blocks.sh
          ${CMAKE_SOURCE_DIR}/docs/modules.md)
