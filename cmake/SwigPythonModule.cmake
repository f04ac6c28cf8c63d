# Generates a Python extension module from a SWIG interface, built once against the limited interpreter
# interface of the oldest Python the package serves (an .abi3 module), and installs it with its proxy
# module into a package.

# The source tree this file belongs to; the benchmark's build includes it from another project.
get_filename_component(qor_zolt_source_root ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)

# Both versions are written once, in pyproject.toml: the SWIG release that pip installs for the build,
# and the Python whose limited interface the wheel is tagged for ("cp3N": 3.N).
set(pyproject ${qor_zolt_source_root}/pyproject.toml)
set_property(DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${pyproject})
file(STRINGS ${pyproject} swig_requirement REGEX "\"swig==")
if(NOT swig_requirement MATCHES "\"swig==([0-9]+\\.[0-9]+\\.[0-9]+)")
  message(FATAL_ERROR "pyproject.toml pins no SWIG release (\"swig==X.Y.Z\")")
endif()
set(QOR_ZOLT_SWIG_VERSION ${CMAKE_MATCH_1})
file(STRINGS ${pyproject} py_api REGEX "^wheel\\.py-api")
if(NOT py_api MATCHES "\"cp3([0-9]+)\"")
  message(FATAL_ERROR "pyproject.toml names no limited interface (wheel.py-api = \"cp3N\")")
endif()
set(QOR_ZOLT_LIMITED_API 3.${CMAKE_MATCH_1})

find_package(Python ${QOR_ZOLT_LIMITED_API} REQUIRED COMPONENTS Interpreter Development.SABIModule)

# Our own C++ compiles without a warning: the class layer, the stand-ins and the interface code, which
# the generated wrappers hold (the interpreter's headers are system headers and not checked). A compiler
# newer than ours may find something new: `--compile-no-warning-as-error` in cmake.args lets it build.
function(qor_zolt_strict_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  set_target_properties(${target} PROPERTIES COMPILE_WARNING_AS_ERROR ON)
endfunction()

find_program(SWIG_EXECUTABLE NAMES swig REQUIRED)
execute_process(COMMAND ${SWIG_EXECUTABLE} -version OUTPUT_VARIABLE swig_version_text)
if(NOT swig_version_text MATCHES "SWIG Version ${QOR_ZOLT_SWIG_VERSION}\n")
  message(FATAL_ERROR "SWIG ${QOR_ZOLT_SWIG_VERSION} is required (found: ${swig_version_text})")
endif()

# qor_zolt_add_swig_module(NAME n INTERFACE file.i PACKAGE pkg [LINK libs...] [INSTALL_DIR dir] [FULL_API])
# FULL_API: the benchmark's contender, built on the interpreter's full interface with a type table of its
# own, beside the proxy module in the build folder, which becomes a package; never installed.
function(qor_zolt_add_swig_module)
  cmake_parse_arguments(arg "FULL_API" "NAME;INTERFACE;PACKAGE;INSTALL_DIR" "LINK" ${ARGN})
  if(NOT arg_INSTALL_DIR)
    set(arg_INSTALL_DIR ${arg_PACKAGE})
  endif()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/swig_${arg_NAME})
  set(raw_wrapper ${out}/${arg_NAME}_wrap_generated.cxx)
  set(wrapper ${out}/${arg_NAME}_wrap.cxx)
  # -threads: every module releases the interpreter lock around the native work of its functions. -MT: the
  # files that SWIG read are the dependencies of the edited wrapper, the command's output, so that a change of
  # any of them makes it again with every generator.
  add_custom_command(
    OUTPUT ${wrapper} ${out}/${arg_NAME}.py
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out}
    COMMAND ${SWIG_EXECUTABLE} -c++ -python -threads -doxygen -Werror
            -I${qor_zolt_source_root}/include -I${qor_zolt_source_root}/interface
            -MD -MF ${raw_wrapper}.d -MT ${wrapper}
            -outdir ${out} -o ${raw_wrapper} ${arg_INTERFACE}
    COMMAND ${Python_EXECUTABLE} ${qor_zolt_source_root}/tools/patch_wrapper.py ${raw_wrapper} ${wrapper}
            --proxy ${out}/${arg_NAME}.py
    DEPENDS ${arg_INTERFACE} ${qor_zolt_source_root}/tools/patch_wrapper.py
    DEPFILE ${raw_wrapper}.d
    COMMENT "SWIG: ${arg_NAME}"
    VERBATIM)
  set(target _${arg_NAME})
  if(arg_FULL_API)
    Python_add_library(${target} MODULE WITH_SOABI ${wrapper})
    target_compile_definitions(${target} PRIVATE QOR_ZOLT_FULL_API_CONTENDER SWIG_TYPE_TABLE=QOR_ZOLT_FULL_API)
    set_target_properties(${target} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${out})
    file(WRITE ${out}/__init__.py "")
  else()
    Python_add_library(${target} MODULE USE_SABI ${QOR_ZOLT_LIMITED_API} WITH_SOABI ${wrapper})
    qor_zolt_strict_warnings(${target})
    install(TARGETS ${target} LIBRARY DESTINATION ${arg_INSTALL_DIR})
    install(FILES ${out}/${arg_NAME}.py DESTINATION ${arg_INSTALL_DIR})
  endif()
  target_include_directories(${target} PRIVATE ${qor_zolt_source_root}/include ${qor_zolt_source_root}/interface)
  target_link_libraries(${target} PRIVATE ${arg_LINK})
  # A call's native work keeps what it throws until the interpreter lock is back and then rethrows it;
  # the compiler cannot see that rethrow, and takes the result of such a call for possibly unset.
  target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
  set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET hidden)
endfunction()
