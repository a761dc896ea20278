/*
 * Hands the command line to RunApplication and returns its result as the exit code.
 */
#include "application.h"

int main(int argc, char** argv) { return repair::RunApplication(argc, argv); }
