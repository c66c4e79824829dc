# Checks that README.md has LINE as a line of its own. README is README.md.
cmake_minimum_required(VERSION 3.25)

file(READ ${README} readme)
string(FIND "\n${readme}" "\n${LINE}\n" at)
if(at EQUAL -1)
    message(FATAL_ERROR "README.md has no line \"${LINE}\"")
endif()
