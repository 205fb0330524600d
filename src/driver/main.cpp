#include "driver/program_driver.h"

int main(int argc, char** argv) { runProgram(argc, argv); }
