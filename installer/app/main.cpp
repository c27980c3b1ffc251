/*
 * Hands the process's arguments to InstallerMain and returns its exit code.
 */
#include "installer/app/entry.h"

int main(int argc, char** argv) { return InstallerMain(argc, argv); }
