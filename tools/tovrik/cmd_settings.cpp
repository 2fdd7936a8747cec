/*
 * Adds no subcommand: main skips the entry, its app being null.
 */
#include "commands.h"

Command AddSettingsCommand(CLI::App*) { return {}; }
