// Another program run to hear what it prints.
#pragma once

#include <string>

// Runs `program` as `name` with the one `argument` and collects what it
// prints on standard output into `output`. False when it cannot be started
// or does not exit with status 0; `output` then holds what it printed.
bool ReadProgramOutput(const std::string& program, const char* name, const char* argument,
                       std::string* output);
