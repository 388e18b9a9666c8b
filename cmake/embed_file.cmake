# Turns a file into a C++ source file defining a String that holds its bytes.
#   cmake -DINPUT=<file> -DOUTPUT=<file.cpp> -DNAME=<variable> -DHEADER=<include> -P embed_file.cmake
# The bytes are followed by a zero byte that the length does not count.
foreach(variable INPUT OUTPUT NAME HEADER)
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "embed_file.cmake: -D${variable}=... is missing")
    endif()
endforeach()

file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR length "${digits} / 2")
get_filename_component(input_name "${INPUT}" NAME)

# Sixteen bytes to a line.
set(body "")
set(position 0)
while(position LESS digits)
    string(SUBSTRING "${hex}" ${position} 32 line)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1, " line "${line}")
    string(APPEND body "    ${line}\n")
    math(EXPR position "${position} + 32")
endwhile()
string(REGEX REPLACE ", \n" ",\n" body "${body}")

set(text "// Generated from ${input_name} by embed_file.cmake when the program is built; do not edit.\n")
string(APPEND text "#include \"${HEADER}\"\n\n")
string(APPEND text "static const unsigned char ${NAME}_bytes[${length} + 1] = {\n${body}    0x00,\n};\n\n")
string(APPEND text "const String ${NAME} = {${length}, (char *)${NAME}_bytes};\n")

file(WRITE "${OUTPUT}" "${text}")
