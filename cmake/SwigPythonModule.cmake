# Generates a Python extension module from a SWIG interface, built once against the limited interpreter
# interface of Python 3.10 (an .abi3 module), and installs it with its proxy module into a package.

find_program(SWIG_EXECUTABLE NAMES swig REQUIRED)
set(QOR_ZOLT_SWIG_VERSION 4.3.1)
execute_process(COMMAND ${SWIG_EXECUTABLE} -version OUTPUT_VARIABLE swig_version_text)
if(NOT swig_version_text MATCHES "SWIG Version ${QOR_ZOLT_SWIG_VERSION}\n")
  message(FATAL_ERROR "SWIG ${QOR_ZOLT_SWIG_VERSION} is required (found: ${swig_version_text})")
endif()

# qor_zolt_add_swig_module(NAME n INTERFACE file.i PACKAGE pkg [LINK libs...] [INSTALL_DIR dir])
function(qor_zolt_add_swig_module)
  cmake_parse_arguments(arg "" "NAME;INTERFACE;PACKAGE;INSTALL_DIR" "LINK" ${ARGN})
  if(NOT arg_INSTALL_DIR)
    set(arg_INSTALL_DIR ${arg_PACKAGE})
  endif()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/swig_${arg_NAME})
  set(raw_wrapper ${out}/${arg_NAME}_wrap_generated.cxx)
  set(wrapper ${out}/${arg_NAME}_wrap.cxx)
  add_custom_command(
    OUTPUT ${wrapper} ${out}/${arg_NAME}.py
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out}
    COMMAND ${SWIG_EXECUTABLE} -c++ -python -doxygen -Werror
            -I${PROJECT_SOURCE_DIR}/include -I${PROJECT_SOURCE_DIR}/interface
            -MD -MF ${raw_wrapper}.d
            -outdir ${out} -o ${raw_wrapper} ${arg_INTERFACE}
    COMMAND ${Python_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/patch_wrapper.py ${raw_wrapper} ${wrapper}
    DEPENDS ${arg_INTERFACE} ${PROJECT_SOURCE_DIR}/tools/patch_wrapper.py
    DEPFILE ${raw_wrapper}.d
    COMMENT "SWIG: ${arg_NAME}"
    VERBATIM)
  set(target _${arg_NAME})
  Python_add_library(${target} MODULE USE_SABI 3.10 WITH_SOABI ${wrapper})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/interface)
  target_link_libraries(${target} PRIVATE ${arg_LINK})
  set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET hidden)
  install(TARGETS ${target} LIBRARY DESTINATION ${arg_INSTALL_DIR})
  install(FILES ${out}/${arg_NAME}.py DESTINATION ${arg_INSTALL_DIR})
endfunction()
