/*
 * Binds the command-line options to the fields of a SettingsRequest and turns a filled request
 * back into arguments that parse to the same values. The option names are spelled out in both
 * functions, so they must change together.
 */
#include "settings_request.h"

// CLI11 writes through references to these fields while parsing, so the request must outlive the
// parse.
void AddSettingsOptions(CLI::App* command, SettingsRequest* request) {
  command->add_flag("--show", request->show,
                    "Print the settings (the default when nothing is to change)");
  command->add_option("--mode", request->mode, "Still frame or animation")
      ->type_name("MODE")
      ->check(CLI::IsMember({"frame", "animation"}));
  // Starting at 1 keeps 0 free to mean that the option was not given.
  command
      ->add_option("--frame-pos", request->frame_pos,
                   "Where the still frame is taken, in percent of the file's pictures")
      ->type_name("N")
      ->check(CLI::Range(1, 99));
  command->add_option("--frames", request->frames, "Number of animation frames")
      ->type_name("N")
      ->check(CLI::Range(1, 99));
  command->add_option("--fps", request->fps, "Animation speed in frames per second")
      ->type_name("N")
      ->check(CLI::Range(1, 30));
}

std::vector<std::string> SettingsArguments(const SettingsRequest& request) {
  std::vector<std::string> arguments;
  if (request.show) arguments.push_back("--show");
  if (!request.mode.empty()) arguments.insert(arguments.end(), {"--mode", request.mode});
  // Passing 0 on would fail the range check; mode "frame" with frame_pos 25 alone gives --mode
  // frame --frame-pos 25.
  if (request.frame_pos) {
    arguments.insert(arguments.end(), {"--frame-pos", std::to_string(request.frame_pos)});
  }
  if (request.frames)
    arguments.insert(arguments.end(), {"--frames", std::to_string(request.frames)});
  if (request.fps) arguments.insert(arguments.end(), {"--fps", std::to_string(request.fps)});
  return arguments;
}
