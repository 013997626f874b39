cmake_minimum_required(VERSION 3.25)
# Checks a built kernel driver image before anything uses it:
#   cmake -DIMAGE=KORLIXHW.SYS -DOBJDUMP=objdump -P check_image.cmake
# - the native subsystem (a driver, not a program), an image rather than a
#   DLL, with base relocations;
# - imports from ntoskrnl.exe and HAL.dll only;
# - the PE checksum in the header is the file's (the kernel's loader checks
#   it for drivers);
# - fit for memory integrity (HVCI): marked NX-compatible, sections aligned
#   to pages, no section both writable and executable, no writable INIT
#   section.
# Fails with what is wrong.

file(READ "${IMAGE}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")

# Little-endian unsigned integer of `bytes` bytes at `offset`.
function(read_le out offset bytes)
  set(value 0)
  math(EXPR last "${bytes} - 1")
  foreach(i RANGE ${last} 0 -1)
    math(EXPR at "(${offset} + ${i}) * 2")
    string(SUBSTRING "${hex}" ${at} 2 byte)
    math(EXPR value "(${value} << 8) + 0x${byte}")
  endforeach()
  set(${out} ${value} PARENT_SCOPE)
endfunction()

set(problems "")
read_le(pe 0x3C 4)
read_le(signature ${pe} 4)
if(NOT signature EQUAL 0x4550)
  message(FATAL_ERROR "${IMAGE} is not a PE image")
endif()
math(EXPR file_header "${pe} + 4")
math(EXPR optional_header "${file_header} + 20")
read_le(section_count "${file_header} + 2" 2)
read_le(optional_size "${file_header} + 16" 2)
math(EXPR checksum_at "${optional_header} + 64")
read_le(stored_checksum ${checksum_at} 4)
read_le(subsystem "${optional_header} + 68" 2)

if(NOT subsystem EQUAL 1)
  list(APPEND problems "subsystem ${subsystem}, not native (1)")
endif()
# An image, not a DLL (0x2000): Wine's service manager tells a driver's
# architecture only of an image.
read_le(file_characteristics "${file_header} + 18" 2)
math(EXPR dll_flag "${file_characteristics} & 0x2000")
if(dll_flag)
  list(APPEND problems "marked as a DLL")
endif()
# Memory integrity maps each section with its own page protections: the
# image must say its data is not to be run, and its sections must start on
# pages of their own.
read_le(dll_characteristics "${optional_header} + 70" 2)
math(EXPR nx_compat "${dll_characteristics} & 0x0100")
if(NOT nx_compat)
  list(APPEND problems "not marked NX-compatible")
endif()
read_le(section_alignment "${optional_header} + 32" 4)
math(EXPR misaligned "${section_alignment} % 4096")
if(section_alignment LESS 4096 OR misaligned)
  math(EXPR shown "${section_alignment}" OUTPUT_FORMAT HEXADECIMAL)
  list(APPEND problems "sections aligned to ${shown}, not to pages")
endif()
# Relocations: the kernel loads a driver wherever it finds room (data
# directory 5, the base relocation table, must not be empty).
if(optional_size EQUAL 0)
  list(APPEND problems "no optional header")
else()
  read_le(magic ${optional_header} 2)
  if(magic EQUAL 0x20B)
    math(EXPR directories "${optional_header} + 112")
  else()
    math(EXPR directories "${optional_header} + 96")
  endif()
  read_le(relocations_size "${directories} + 5 * 8 + 4" 4)
  if(relocations_size EQUAL 0)
    list(APPEND problems "no base relocations")
  endif()
endif()

# The checksum: the 16-bit words of the file, the checksum field left out,
# summed with their carries folded back in, plus the file's length.
set(sum 0)
math(EXPR words "${size} / 2")
math(EXPR last_word "${words} - 1")
math(EXPR skip_low "${checksum_at} / 2")
math(EXPR skip_high "${skip_low} + 1")
foreach(word RANGE 0 ${last_word})
  if(word EQUAL skip_low OR word EQUAL skip_high)
    continue()
  endif()
  math(EXPR at "${word} * 4")
  string(SUBSTRING "${hex}" ${at} 4 pair)
  string(SUBSTRING "${pair}" 0 2 low)
  string(SUBSTRING "${pair}" 2 2 high)
  math(EXPR sum "${sum} + 0x${high}${low}")
  math(EXPR sum "(${sum} & 0xFFFF) + (${sum} >> 16)")
endforeach()
math(EXPR odd_length "${size} % 2")
if(odd_length)
  math(EXPR at "(${size} - 1) * 2")
  string(SUBSTRING "${hex}" ${at} 2 odd)
  math(EXPR sum "${sum} + 0x${odd}")
  math(EXPR sum "(${sum} & 0xFFFF) + (${sum} >> 16)")
endif()
math(EXPR sum "((${sum} & 0xFFFF) + (${sum} >> 16)) & 0xFFFF")
math(EXPR checksum "${sum} + ${size}")
if(NOT checksum EQUAL stored_checksum)
  math(EXPR shown "${checksum}" OUTPUT_FORMAT HEXADECIMAL)
  math(EXPR stored "${stored_checksum}" OUTPUT_FORMAT HEXADECIMAL)
  list(APPEND problems "checksum ${stored} in the header, ${shown} by the file")
endif()

# Section headers: 40 bytes each after the optional header; characteristics
# at 36 (0x20000000 executable, 0x80000000 writable).
math(EXPR section_table "${optional_header} + ${optional_size}")
if(section_count GREATER 0)
  math(EXPR last_section "${section_count} - 1")
  foreach(i RANGE 0 ${last_section})
    math(EXPR header "${section_table} + ${i} * 40")
    read_le(characteristics "${header} + 36" 4)
    math(EXPR writable_code "${characteristics} & 0xA0000000")
    if(writable_code EQUAL 2684354560)  # both bits
      list(APPEND problems "section ${i} is writable and executable")
    endif()
    read_le(virtual_address "${header} + 12" 4)
    math(EXPR off_page "${virtual_address} % 4096")
    if(off_page)
      list(APPEND problems "section ${i} does not start on a page")
    endif()
    # The name: eight bytes, NUL-padded. A writable INIT (the code the
    # kernel discards after DriverEntry) is refused by memory integrity.
    math(EXPR name_at "${header} * 2")
    string(SUBSTRING "${hex}" ${name_at} 10 name_hex)
    math(EXPR writable "${characteristics} & 0x80000000")
    if(name_hex STREQUAL "494e495400" AND writable)  # "INIT"
      list(APPEND problems "section ${i} (INIT) is writable")
    endif()
  endforeach()
endif()

execute_process(COMMAND ${OBJDUMP} -p "${IMAGE}" OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${IMAGE} failed")
endif()
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
foreach(import IN LISTS imports)
  string(REPLACE "DLL Name: " "" dll "${import}")
  string(TOLOWER "${dll}" dll_lower)
  if(NOT dll_lower MATCHES "^(ntoskrnl\\.exe|hal\\.dll)$")
    list(APPEND problems "imports ${dll}")
  endif()
endforeach()

if(problems)
  list(JOIN problems "\n  " shown)
  message(FATAL_ERROR "${IMAGE} is not fit to load as a kernel driver:\n  ${shown}")
endif()
