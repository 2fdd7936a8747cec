// tovrik settings: hands the request to tovrik-settings, which works the
// plug-in's Options page (see settings_main.cpp).
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "exit_codes.h"
#include "plugin.h"
#include "saved_settings.h"
#include "settings_request.h"

namespace {

// Turns the parsed request into an argument list and replaces this process with tovrik-settings,
// so on success nothing here returns and the exit code is the helper's own. A --plugin path draws
// a message but does not stop the run.
int RunSettings(const SettingsRequest& request, const GlobalOptions& global) {
  if (!global.plugin_path.empty()) {
    std::fprintf(stderr,
                 "tovrik settings: --plugin is not used here: the settings command "
                 "carries the plug-in's code in tovrik-settings\n");
  }
  std::string helper = FindSettingsHelper();
  if (helper.empty()) {
    std::fprintf(stderr, "tovrik: cannot find tovrik-settings beside the binary or in %s\n",
                 TOVRIK_HELPER_DIR);
    return kExitNoPlugin;
  }
  std::vector<std::string> arguments = SettingsArguments(request);
  // execv wants the program name first and a null pointer last. The entries point into helper and
  // arguments, so neither may change before the call.
  std::vector<char*> argv = {const_cast<char*>(helper.c_str())};
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  // Replacing the process discards whatever stdio still holds.
  std::fflush(stdout);
  execv(helper.c_str(), argv.data());
  // Reached just when execv has failed.
  std::fprintf(stderr, "tovrik: %s: cannot run: %s\n", helper.c_str(), std::strerror(errno));
  return kExitNoPlugin;
}

}  // namespace

Command AddSettingsCommand(CLI::App* app) {
  auto request = std::make_shared<SettingsRequest>();
  CLI::App* command = app->add_subcommand(
      "settings", "Print or change the saved settings, through the plug-in's Options page");
  AddSettingsOptions(command, request.get());
  return {command,
          [request](const GlobalOptions& global) { return RunSettings(*request, global); }};
}
