# Compiles pictaro-pro.rc with the cross resource compiler, decompiles the result and checks its
# contents; also checks that every image of the icon file is a 32-bit PNG of the expected size.
# The host C preprocessor is enough: the script includes no Windows headers.
find_program(CPP_PROGRAM cpp REQUIRED)
set(res ${WORK_DIR}/pictaro-pro.res)
execute_process(COMMAND ${WINDRES} --preprocessor=${CPP_PROGRAM} --include-dir=${WORK_DIR}
                        -i pictaro-pro.rc -O res -o ${res}
                WORKING_DIRECTORY ${SOURCE_DIR} RESULT_VARIABLE result ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "windres failed: ${errors}")
endif()
execute_process(COMMAND ${WINDRES} -i ${res} -O rc OUTPUT_VARIABLE text RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "windres could not read back ${res}")
endif()

# The version as a pattern: its dots are literal.
string(REPLACE "." "\\." VERSION_PATTERN "${VERSION}")
set(expected
  "32512 14 /\\* RT_GROUP_ICON \\*/"
  "Has 6 elements"
  "\"\\\\020\\\\020\\\\000\\\\000\", 1, 32,"
  "\"\\\\040\\\\040\\\\000\\\\000\", 1, 32,"
  "\"\\\\060\\\\060\\\\000\\\\000\", 1, 32,"
  "\"\\\\100\\\\100\\\\000\\\\000\", 1, 32,"
  "\"\\\\200\\\\200\\\\000\\\\000\", 1, 32,"
  "\"\\\\000\\\\000\\\\000\\\\000\", 1, 32,"
  "\n1 24 /\\* RT_MANIFEST \\*/"
  "FILEVERSION ${VERSION_MAJOR}, ${VERSION_MINOR}, ${VERSION_PATCH}, 0"
  "PRODUCTVERSION ${VERSION_MAJOR}, ${VERSION_MINOR}, ${VERSION_PATCH}, 0"
  "FILEOS 0x40004"
  "FILETYPE 0x1"
  "BLOCK \"000004b0\""
  "VALUE \"CompanyName\", \"quorvel\""
  "VALUE \"FileDescription\", \"Pictaro Pro\""
  "VALUE \"FileVersion\", \"${VERSION_PATTERN}\""
  "VALUE \"ProductName\", \"Pictaro Pro\""
  "VALUE \"ProductVersion\", \"${VERSION_PATTERN}\""
  "VALUE \"Translation\", 0x0, 1200")
foreach(pattern IN LISTS expected)
  if(NOT text MATCHES "${pattern}")
    message(FATAL_ERROR "compiled resources lack: ${pattern}")
  endif()
endforeach()

file(READ ${SOURCE_DIR}/pictaro-pro.manifest manifest)
if(NOT manifest MATCHES "Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"")
  message(FATAL_ERROR "the manifest does not ask for Common Controls 6")
endif()

# Icon directory: 6-byte header, then 16-byte entries (width, height, ..., size, offset).
set(ico ${SOURCE_DIR}/../icons/pictaro.ico)
file(READ ${ico} header HEX LIMIT 6)
if(NOT header STREQUAL "000001000600")
  message(FATAL_ERROR "pictaro.ico is not an icon file with 6 images (header ${header})")
endif()
set(index 0)
foreach(side 16 32 48 64 128 256)
  math(EXPR at "6 + 16 * ${index}")
  file(READ ${ico} entry HEX OFFSET ${at} LIMIT 16)
  string(SUBSTRING ${entry} 0 2 width_hex)
  string(SUBSTRING ${entry} 12 4 bits_hex)
  math(EXPR expected_width "${side} % 256" OUTPUT_FORMAT HEXADECIMAL)
  math(EXPR width "0x${width_hex}" OUTPUT_FORMAT HEXADECIMAL)
  if(NOT width EQUAL expected_width OR NOT bits_hex STREQUAL "2000")
    message(FATAL_ERROR "icon image ${index} is not ${side} px at 32 bits per pixel (${entry})")
  endif()
  string(SUBSTRING ${entry} 24 8 offset_le)
  string(REGEX REPLACE "(..)(..)(..)(..)" "\\4\\3\\2\\1" offset_be ${offset_le})
  math(EXPR offset "0x${offset_be}")
  file(READ ${ico} signature HEX OFFSET ${offset} LIMIT 20)
  # PNG signature, then the IHDR chunk whose first field is the width.
  math(EXPR width_be "${side}" OUTPUT_FORMAT HEXADECIMAL)
  string(SUBSTRING ${width_be} 2 -1 width_digits)
  string(LENGTH ${width_digits} digits)
  math(EXPR pad "8 - ${digits}")
  string(REPEAT "0" ${pad} zeros)
  if(NOT signature STREQUAL "89504e470d0a1a0a0000000d49484452${zeros}${width_digits}")
    message(FATAL_ERROR "icon image ${index} is not a ${side} px PNG (${signature})")
  endif()
  math(EXPR index "${index} + 1")
endforeach()
message(STATUS "Windows resources: icon group 32512 (6 PNG images), manifest 1, version block ${VERSION}")
