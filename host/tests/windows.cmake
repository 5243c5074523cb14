# Tests of the Windows backend under wine (tests/CMakeLists.txt includes this for a Windows build).
set(_wine "${CMAKE_CURRENT_SOURCE_DIR}/../cmake/wine-run.sh")

# The executable's resources, read back: icon group, version strings, manifest, subsystem.
add_test(NAME windows.resources COMMAND "${CMAKE_CURRENT_SOURCE_DIR}/windows/resources.sh" $<TARGET_FILE:brennavox>)

if(BRENNAVOX_TEST_HOOKS)
  # A store without the boot page: one line on stderr and exit code 101, before any window exists.
  add_test(NAME windows.startup.context_failure_exits_101
    COMMAND sh -c "\"$1\" \"$2\" --store no-boot-page 2>&1; echo exit=$?" sh "${_wine}" $<TARGET_FILE:brennavox-test>)
  set_tests_properties(windows.startup.context_failure_exits_101 PROPERTIES
    PASS_REGULAR_EXPRESSION "^error while running brennavox: the generated application context failed during creation: [^\n]*\r?\nexit=101\n$")

  # Under wine the window opens, the media controls cannot be activated (their class is not
  # registered) and no WebView2 runtime is installed: the warning, then the message, exit code 1.
  add_test(NAME windows.startup.without_media_controls_or_runtime
    COMMAND sh -c "\"$1\" \"$2\" \"$3\" 2>&1; echo exit=$?" sh "${CMAKE_CURRENT_SOURCE_DIR}/windows/with-display.sh"
            "${CMAKE_BINARY_DIR}" $<TARGET_FILE:brennavox-test>)
  set_tests_properties(windows.startup.without_media_controls_or_runtime PROPERTIES
    PASS_REGULAR_EXPRESSION "app_lib WARNING: Could not initialize SMTC media controls\r?\nBrennavox needs the Microsoft Edge WebView2 Runtime[^\n]*\r?\n.*\\(no WebView2 Runtime found\\)\r?\n(.*\n)?exit=1\n$"
    TIMEOUT 180 RUN_SERIAL ON)
endif()

# The installer's content (7z), and a silent install and uninstall under wine.
add_test(NAME windows.installer
  COMMAND "${CMAKE_CURRENT_SOURCE_DIR}/windows/installer.sh" "${CMAKE_BINARY_DIR}/brennavox-setup.exe" "${CMAKE_BINARY_DIR}")
set_tests_properties(windows.installer PROPERTIES TIMEOUT 180 PASS_REGULAR_EXPRESSION "installer: ok")
