/*
 * Keeps one status line at the bottom of a terminal by returning to its first column, clearing it
 * and writing it again. Update stores the state that Draw renders, and Print erases the bar,
 * writes its message and draws the bar anew below. With the bar disabled, messages still come out.
 */
#include "progress_bar.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

int TerminalColumns(FILE* terminal) {
  winsize size = {};
  if (ioctl(fileno(terminal), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

}  // namespace

bool IsInteractive(FILE* stream) {
  const char* term = std::getenv("TERM");
  return isatty(fileno(stream)) && !(term && std::strcmp(term, "dumb") == 0);
}

ProgressBar::ProgressBar(FILE* terminal, int total, bool enabled)
    : terminal_(terminal), total_(total), enabled_(enabled) {
  if (enabled_) Draw();
}

ProgressBar::~ProgressBar() { Finish(); }

void ProgressBar::Finish() {
  if (enabled_) Erase();
  // Makes the destructor's call harmless after an explicit Finish.
  enabled_ = false;
}

void ProgressBar::Update(int done, const std::string& current) {
  done_ = done;
  current_ = current;
  if (enabled_) Draw();
}

void ProgressBar::Print(const std::string& line) {
  if (enabled_) Erase();
  std::fprintf(terminal_, "%s\n", line.c_str());
  if (enabled_) Draw();
}

void ProgressBar::Erase() {
  std::fputs("\r\033[K", terminal_);
  std::fflush(terminal_);
}

void ProgressBar::Draw() {
  const int columns = TerminalColumns(terminal_);
  std::string count = " " + std::to_string(done_) + "/" + std::to_string(total_) + " ";
  int bar = std::clamp(columns / 3, 10, 40);
  // `done_` must stay within 0 to `total_`, or a repeat count below turns negative. An empty batch
  // shows a full bar instead of dividing by zero.
  int filled = total_ > 0 ? bar * done_ / total_ : bar;
  std::string line = "[" + std::string(filled, '#') + std::string(bar - filled, '.') + "]" + count;
  // One column stays free so the line cannot wrap, since \r returns only to the start of the last
  // row. At 80 columns, 3 of 12 gives a bar of 26 and 45 columns of room; a 50-character name
  // keeps its last 42 after the dots.
  int room = columns - 1 - static_cast<int>(line.size());
  if (room > 3 && !current_.empty()) {
    // Keep the end of a long name: it is the part that tells files apart.
    line += static_cast<int>(current_.size()) <= room
                ? current_
                : "..." + current_.substr(current_.size() - (room - 3));
  }
  std::fprintf(terminal_, "\r\033[K%s", line.c_str());
  std::fflush(terminal_);
}
