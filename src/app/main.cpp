/*
 * Passes the command line on and exits with the answered code.
 */
#include "app/startup.h"

int main(int argc, char** argv) { return korvane::_main_entry(argc, argv); }
