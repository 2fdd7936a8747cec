/*
 * Builds the registry text that overrides the user's settings for one run, and has the plug-in
 * initialise against it. InitPlugin joins the user's registry to the section from
 * RunRegistrySection, writes both into a private folder and holds XDG_CONFIG_HOME there through
 * ScopedEnvironment while Init runs. UserRegistryPath reads the same variable, so it has to be
 * called before the switch. The folder is removed again whether or not the writing worked.
 */
#include "run_settings.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

namespace {

// A relative or unset HOME is passed over for the password entry; "" when neither gives an
// absolute path.
std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return home;
  passwd* entry = getpwuid(getuid());
  return entry && entry->pw_dir && entry->pw_dir[0] == '/' ? entry->pw_dir : "";
}

void AppendHex(std::string* line, const uint8_t* bytes, size_t count) {
  *line += "hex:";
  for (size_t i = 0; i < count; ++i) {
    char digits[4];
    std::snprintf(digits, sizeof digits, "%s%02x", i ? "," : "", bytes[i]);
    *line += digits;
  }
  *line += '\n';
}

// Stored lowest byte first, whatever the machine's own order: a `frame_pos` of 25 becomes
// "frame_pos"=hex:19,00,00,00.
void AppendNumber(std::string* section, const char* name, int32_t value) {
  uint8_t bytes[4];
  for (int i = 0; i < 4; ++i)
    bytes[i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
  *section += std::string("\"") + name + "\"=";
  AppendHex(section, bytes, 4);
}

// The Options page's text of a position: its digits and NULs after them, of
// which the registry keeps the first `stored` bytes.
void AppendText(std::string* section, const char* name, int32_t value, size_t stored) {
  // The zeroed buffer supplies the NULs: 5 with `stored` 3 gives 35,00,00, while 30 with `stored`
  // 2 gives 33,30 and no NUL.
  char text[4] = {};
  std::snprintf(text, sizeof text, "%d", value);
  *section += std::string("\"") + name + "\"=";
  AppendHex(section, reinterpret_cast<const uint8_t*>(text), stored);
}

// A file that cannot be opened reads as "", which InitPlugin treats like an empty registry.
std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteWhole(const std::string& path, const std::string& text) {
  // O_EXCL refuses a path that already exists, so nothing there is overwritten or followed.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  // close comes first in the condition so that it runs even after a failed or short write.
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
    // mkdtemp fills in the X's in place, so `pattern` then holds the real name. When each base
    // fails, errno from the last try is what InitPlugin reports.
    if (mkdtemp(pattern.data())) return pattern;
  }
  return "";
}

// Sets a variable for the length of a scope, then restores it, telling unset from empty. The old
// value is copied because setenv may invalidate getenv's pointer; `name` is not copied and must
// outlive the object.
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
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config && config[0] == '/') return std::string(config) + "/tovrik/registry";
  std::string home = HomeFolder();
  return home.empty() ? "" : home + "/.config/tovrik/registry";
}

std::string RunRegistrySection(const RunSettings& run) {
  HostInfo host = TovrikHostInfo();
  std::string section = std::string("\n[HKEY_CURRENT_USER\\Software\\") + host.host_company + "\\" +
                        host.host_product + "\\PlugIns\\Tovrik]\n";
  // Both flags are written, as opposites, so that a saved choice of the other mode cannot remain
  // in force beside this one.
  if (run.mode != RunSettings::Mode::kSaved) {
    bool animate = run.mode == RunSettings::Mode::kAnimation;
    AppendNumber(&section, "Animate", animate ? 1 : 0);
    AppendNumber(&section, "Frame", animate ? 0 : 1);
  }
  if (run.frame_pos) {
    AppendNumber(&section, "frame_pos", run.frame_pos);
    AppendText(&section, "frame_val", run.frame_pos, 3);
  }
  if (run.animate_pos) {
    AppendNumber(&section, "animate_pos", run.animate_pos);
    AppendText(&section, "animate_val", run.animate_pos, 3);
  }
  if (run.animate_speed_pos) {
    AppendNumber(&section, "animate_speed_pos", run.animate_speed_pos);
    AppendText(&section, "animate_speed_val", run.animate_speed_pos, 2);
  }
  return section;
}

bool InitPlugin(const Plugin& plugin, const RunSettings& run, std::string* error) {
  HostInfo host = TovrikHostInfo();
  if (!run.ChangesAnything()) {
    plugin.Init(&host);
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
  std::string user = UserRegistryPath();
  std::string text = user.empty() ? std::string() : ReadWhole(user);
  if (text.empty()) text = "REGEDIT4\n";
  // Ends an unfinished last line; the section's own leading newline then leaves a blank line
  // before its header.
  if (text.back() != '\n') text += '\n';
  text += RunRegistrySection(run);
  bool written = mkdir(config.c_str(), 0700) == 0 && WriteWhole(registry, text);
  // Kept now because the clean-up calls below may change errno before the message is made.
  int saved_errno = errno;
  if (written) {
    ScopedEnvironment scoped("XDG_CONFIG_HOME", folder);
    plugin.Init(&host);
  }
  // Files go before their folders, since rmdir removes only empty ones.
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
