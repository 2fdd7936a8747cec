/*
 * Runs a child with its standard output on a pipe, reads that to the end, and only then waits for
 * the exit status, so a child that prints more than the pipe holds cannot block forever.
 */
#include "program_output.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

bool ReadProgramOutput(const std::string& program, const char* name, const char* argument,
                       std::string* output) {
  output->clear();
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return false;
  // What is buffered would otherwise be written twice, once by the child.
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t child = fork();
  if (child == 0) {
    dup2(pipe_fds[1], STDOUT_FILENO);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    execl(program.c_str(), name, argument, static_cast<char*>(nullptr));
    // Reached only when execl fails; _exit skips the parent's atexit handlers and stdio buffers
    // copied by fork.
    _exit(127);
  }
  // While this end stayed open, read would never report end of file.
  close(pipe_fds[1]);
  if (child < 0) {
    close(pipe_fds[0]);
    return false;
  }
  char buffer[512];
  ssize_t got;
  while ((got = read(pipe_fds[0], buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR)) {
    if (got > 0) output->append(buffer, static_cast<size_t>(got));
  }
  close(pipe_fds[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
