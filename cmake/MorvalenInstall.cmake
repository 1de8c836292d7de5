# cmake --install: the program looks for shaders/ and resources/ beside its executable (the
# path /proc/self/exe resolves to), so the three are installed together in one program
# folder, and bin/ gets a link to the executable there.
include(GNUInstallDirs)
set(MORVALEN_INSTALL_PROGRAM_DIR "${CMAKE_INSTALL_LIBEXECDIR}/morvalen" CACHE STRING
    "Folder under the install prefix that holds morvalen with its shaders/ and resources/")

if(TARGET morvalen)
  install(TARGETS morvalen RUNTIME DESTINATION ${MORVALEN_INSTALL_PROGRAM_DIR})
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/shaders/ DESTINATION ${MORVALEN_INSTALL_PROGRAM_DIR}/shaders PATTERN ".keep" EXCLUDE)
  # The build's resources: the copied sources and the fonts and icon made at build time,
  # without the scripts that make them.
  install(DIRECTORY ${CMAKE_BINARY_DIR}/resources/ DESTINATION ${MORVALEN_INSTALL_PROGRAM_DIR}/resources
          PATTERN "*.py" EXCLUDE PATTERN "CMakeLists.txt" EXCLUDE PATTERN "__pycache__" EXCLUDE PATTERN ".keep" EXCLUDE
          PATTERN "CMakeFiles" EXCLUDE PATTERN "cmake_install.cmake" EXCLUDE)
  file(RELATIVE_PATH program_from_bin /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${MORVALEN_INSTALL_PROGRAM_DIR})
  install(CODE "
    set(bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    file(MAKE_DIRECTORY \"\${bin}\")
    message(STATUS \"Installing: \${bin}/morvalen -> ${program_from_bin}/morvalen\")
    file(CREATE_LINK \"${program_from_bin}/morvalen\" \"\${bin}/morvalen\" SYMBOLIC)")
endif()
