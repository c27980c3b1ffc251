// The ploven command: the front end's entry with the process's own arguments.
#include "installer/ploven/frontend/frontend.h"

int main(int argc, char* argv[]) { return ploven::FrontEndMain(argc, argv); }
