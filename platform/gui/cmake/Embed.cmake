# tarvo_embed_file(TARGET target FUNCTION qualified::name FILE path)
# Builds the file's bytes into the target and defines `std::span<const std::uint8_t> name()` in the
# given namespace. The assembler pulls the bytes in, so even large files cost nothing at configure time.
function(tarvo_embed_file)
  cmake_parse_arguments(ARG "" "TARGET;FUNCTION;FILE" "" ${ARGN})
  string(REGEX MATCH "^(.*)::([A-Za-z_][A-Za-z0-9_]*)$" _ "${ARG_FUNCTION}")
  set(namespace ${CMAKE_MATCH_1})
  set(name ${CMAKE_MATCH_2})
  string(MAKE_C_IDENTIFIER "tarvo_embedded_${ARG_FUNCTION}" symbol)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/embedded/${symbol}.cpp)
  # Read-only data is .rodata in ELF objects and .rdata in COFF ones, which have no .previous.
  if(WIN32)
    set(section ".section .rdata,\\\"dr\\\"")
    set(back ".text")
  else()
    set(section ".section .rodata")
    set(back ".previous")
  endif()
  file(CONFIGURE OUTPUT ${out} CONTENT [[
#include <cstdint>
#include <span>

__asm__("@section@\n"
        ".balign 16\n"
        "@symbol@_begin:\n"
        ".incbin \"@ARG_FILE@\"\n"
        "@symbol@_end:\n"
        ".byte 0\n"
        "@back@\n");

extern "C" const std::uint8_t @symbol@_begin[];
extern "C" const std::uint8_t @symbol@_end[];

namespace @namespace@ {

std::span<const std::uint8_t> @name@() {
    return {@symbol@_begin, @symbol@_end};
}

}
]] @ONLY)
  set_source_files_properties(${out} PROPERTIES OBJECT_DEPENDS ${ARG_FILE})
  target_sources(${ARG_TARGET} PRIVATE ${out})
endfunction()
