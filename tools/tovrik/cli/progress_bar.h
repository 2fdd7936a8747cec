// The progress of a batch on a terminal: one line, redrawn in place, with
// messages printed above it. Erased when the batch ends.
#pragma once

#include <cstdio>
#include <string>

class ProgressBar {
 public:
  // Draws nothing unless `enabled`.
  ProgressBar(FILE* terminal, int total, bool enabled);
  ~ProgressBar();

  void Update(int done, const std::string& current);
  // A line of its own above the bar.
  void Print(const std::string& line);
  // Erases the bar for good.
  void Finish();

 private:
  void Draw();
  void Erase();

  FILE* terminal_;
  int total_;
  bool enabled_;
  int done_ = 0;
  std::string current_;
};

// Whether `stream` is a terminal that can take a redrawn line.
bool IsInteractive(FILE* stream);
