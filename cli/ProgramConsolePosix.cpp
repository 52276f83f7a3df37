#include "cli/ProgramConsole.h"

// The arguments and the terminal are UTF-8 already (LC_ALL, LANG), or bytes passed through.
std::vector<std::string> GetProgramArguments(int argc, char** argv) { return {argv, argv + argc}; }

void SetUpConsole() {}
