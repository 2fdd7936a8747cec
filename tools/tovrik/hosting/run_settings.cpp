#include "run_settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/posix/registry/registry_store.h"
#include "saved_settings.h"

namespace {

// The settings this process last had VSK_Init load, and from which plug-in;
// unset when the plug-in loaded the user's own file.
struct InForce {
  const void* library = nullptr;
  PlugInSettings settings;
};
std::optional<InForce> in_force;
// The plug-in that has loaded a private registry in this process. Its
// loader keeps the values a registry does not hold, so that one loaded
// since from the user's registry may hold some of the private ones.
const void* loaded_private = nullptr;

void AppendHex(std::string* line, const uint8_t* bytes, size_t count) {
  *line += "hex:";
  for (size_t i = 0; i < count; ++i) {
    char digits[4];
    std::snprintf(digits, sizeof digits, "%s%02x", i ? "," : "", bytes[i]);
    *line += digits;
  }
  *line += '\n';
}

void AppendNumber(std::string* section, const char* name, int32_t value) {
  uint8_t bytes[4];
  for (int i = 0; i < 4; ++i)
    bytes[i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
  *section += std::string("\"") + name + "\"=";
  AppendHex(section, bytes, 4);
}

// The registry keeps the first `stored` bytes of a text buffer.
void AppendText(std::string* section, const char* name, const char* text, size_t stored) {
  *section += std::string("\"") + name + "\"=";
  AppendHex(section, reinterpret_cast<const uint8_t*>(text), stored);
}

// The Options page's text of a position: its digits and NULs after them, of
// which the registry keeps the first `stored` bytes; so a load replaces
// only those.
void SetText(char* text, int32_t value, size_t stored) {
  char digits[4] = {};
  std::snprintf(digits, sizeof digits, "%d", value);
  std::memcpy(text, digits, stored);
}

bool WriteWhole(const std::string& path, const std::string& text) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  return close(fd) == 0 && ok;
}

// A folder of our own for the private registry; the first place that lets us make one.
std::string MakePrivateFolder() {
  std::vector<std::string> bases;
  if (const char* tmpdir = std::getenv("TMPDIR"); tmpdir && tmpdir[0] == '/')
    bases.push_back(tmpdir);
  bases.push_back("/tmp");
  bases.push_back("/dev/shm");
  for (const std::string& base : bases) {
    std::string pattern = base + "/tovrik-run-XXXXXX";
    if (mkdtemp(pattern.data())) return pattern;
  }
  return "";
}

class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnvironment() {
    if (saved_) {
      setenv(name_, saved_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

}  // namespace

std::string UserRegistryPath() {
  const std::string folder = RegistryFolder();
  return folder.empty() ? "" : folder + "/registry";
}

PlugInSettings SettingsForRun(const RunSettings& run) {
  PlugInSettings settings = SavedSettings();
  if (run.mode != RunSettings::Mode::kSaved) {
    const bool animate = run.mode == RunSettings::Mode::kAnimation;
    settings.Animate = animate ? 1 : 0;
    settings.Frame = animate ? 0 : 1;
  }
  if (run.frame_pos) {
    settings.frame_pos = run.frame_pos;
    SetText(settings.frame_val, run.frame_pos, 3);
  }
  if (run.animate_pos) {
    settings.animate_pos = run.animate_pos;
    SetText(settings.animate_val, run.animate_pos, 3);
  }
  if (run.animate_speed_pos) {
    settings.animate_speed_pos = run.animate_speed_pos;
    SetText(settings.animate_speed_val, run.animate_speed_pos, 2);
  }
  return settings;
}

std::string RegistryTextOf(const PlugInSettings& settings) {
  HostInfo host = TovrikHostInfo();
  std::string text = std::string("REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\") + host.host_company +
                     "\\" + host.host_product + "\\PlugIns\\Tovrik]\n";
  AppendNumber(&text, "Animate", settings.Animate);
  AppendNumber(&text, "Frame", settings.Frame);
  AppendNumber(&text, "frame_pos", settings.frame_pos);
  AppendText(&text, "frame_val", settings.frame_val, 3);
  AppendNumber(&text, "animate_pos", settings.animate_pos);
  AppendText(&text, "animate_val", settings.animate_val, 3);
  AppendNumber(&text, "animate_speed_pos", settings.animate_speed_pos);
  AppendText(&text, "animate_speed_val", settings.animate_speed_val, 2);
  return text;
}

bool InitPlugin(const Plugin& plugin, const RunSettings& run, std::string* error) {
  HostInfo host = TovrikHostInfo();
  if (!run.ChangesAnything()) {
    plugin.Init(&host);
    in_force.reset();
    return true;
  }
  const PlugInSettings wanted = SettingsForRun(run);
  // VSK_Init would load the very values the plug-in holds.
  if (in_force && in_force->library == plugin.library &&
      std::memcmp(&in_force->settings, &wanted, sizeof wanted) == 0) {
    return true;
  }
  // The user's own registry holds these very values: a plug-in that has
  // loaded nothing else loads them from there, and no folder is made.
  if (loaded_private != plugin.library &&
      std::memcmp(&SavedSettings(), &wanted, sizeof wanted) == 0) {
    plugin.Init(&host);
    in_force = InForce{plugin.library, wanted};
    return true;
  }
  std::string folder = MakePrivateFolder();
  if (folder.empty()) {
    *error = std::string("cannot make a private folder for this run's settings: ") +
             std::strerror(errno);
    return false;
  }
  std::string config = folder + "/tovrik";
  std::string registry = config + "/registry";
  bool written = mkdir(config.c_str(), 0700) == 0 && WriteWhole(registry, RegistryTextOf(wanted));
  int saved_errno = errno;
  if (written) {
    ScopedEnvironment scoped("XDG_CONFIG_HOME", folder);
    plugin.Init(&host);
    in_force = InForce{plugin.library, wanted};
    loaded_private = plugin.library;
  }
  unlink(registry.c_str());
  unlink((config + "/registry.lock").c_str());
  rmdir(config.c_str());
  rmdir(folder.c_str());
  if (!written) {
    *error = "cannot write this run's settings in " + folder + ": " + std::strerror(saved_errno);
    return false;
  }
  return true;
}
