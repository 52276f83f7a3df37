// What pak takes from the system around it: its arguments as UTF-8, and standard output and
// error that show UTF-8 text right.
#pragma once

#include <string>
#include <vector>

// The command line as UTF-8. On Windows `argv` is in the ANSI code page, which cannot hold every
// name, so the wide command line is read from the system instead.
std::vector<std::string> GetProgramArguments(int argc, char** argv);
// Prepares standard output and error for UTF-8 text. On Windows a console is written in UTF-16
// (WriteConsoleW), whatever its code page; a file or pipe gets the UTF-8 bytes.
void SetUpConsole();
