/*
 * Entry point: passes the arguments and standard output and error to RunCommandLine and returns
 * its exit status.
 */
#include <iostream>

#include "cli/CommandLine.h"

int main(int argc, char** argv) { return kestrel::cli::RunCommandLine(argc, argv, std::cout, std::cerr); }
