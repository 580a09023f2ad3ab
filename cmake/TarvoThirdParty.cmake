# The outside libraries, as targets that the components link by one name on both systems:
#   tarvo_spng   PNG decoding
#   GTest::*     GoogleTest and GoogleMock (tarvo_find_gtest)
# Linux links Debian's packages. The Windows build compiles the sources that
# scripts/fetch-windows-sources.sh unpacks into TARVO_THIRD_PARTY_DIR, with mingw's static zlib.
if(WIN32)
  set(TARVO_THIRD_PARTY_DIR ${CMAKE_BINARY_DIR}/third_party CACHE PATH
      "Where scripts/fetch-windows-sources.sh unpacked the Windows build's third-party sources")
  if(NOT EXISTS ${TARVO_THIRD_PARTY_DIR}/.complete)
    message(FATAL_ERROR "No third-party sources in ${TARVO_THIRD_PARTY_DIR}: run scripts/fetch-windows-sources.sh")
  endif()
  set(ZLIB_USE_STATIC_LIBS ON)  # else CMake picks the DLL's import library
  find_package(ZLIB REQUIRED)
  set(spng ${TARVO_THIRD_PARTY_DIR}/libspng/spng)
  add_library(tarvo_spng STATIC ${spng}/spng.c)
  target_include_directories(tarvo_spng SYSTEM PUBLIC ${spng})
  target_compile_definitions(tarvo_spng PUBLIC SPNG_STATIC)
  target_compile_options(tarvo_spng PRIVATE -w)
  target_link_libraries(tarvo_spng PUBLIC ZLIB::ZLIB)
else()
  find_package(ZLIB REQUIRED)
  pkg_check_modules(SPNG REQUIRED IMPORTED_TARGET GLOBAL spng)
  add_library(tarvo_spng INTERFACE)
  target_link_libraries(tarvo_spng INTERFACE PkgConfig::SPNG)
endif()

# The Windows tests build GoogleTest from the sources that Debian's googletest package ships.
macro(tarvo_find_gtest)
  if(WIN32)
    set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
    foreach(lib gtest gtest_main gmock gmock_main)
      target_compile_options(${lib} PRIVATE -w)
      if(NOT TARGET GTest::${lib})
        add_library(GTest::${lib} ALIAS ${lib})
      endif()
    endforeach()
  else()
    find_package(GTest REQUIRED)
  endif()
endmacro()
