#include "workers.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "output_files.h"
#include "progress_bar.h"

namespace {

volatile sig_atomic_t interrupted_by = 0;

void NoteInterrupt(int signal_number) { interrupted_by = signal_number; }

constexpr int kForwardedSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Notes the signals instead of dying of them. They stay blocked but while
// the host waits in ppoll, so that none slips in between a check and the wait;
// `unblocked` receives the mask to wait with and to give the workers.
void CatchInterrupts(sigset_t* unblocked) {
  struct sigaction action = {};
  action.sa_handler = NoteInterrupt;
  sigemptyset(&action.sa_mask);
  sigset_t blocked;
  sigemptyset(&blocked);
  for (int signal_number : kForwardedSignals) {
    sigaction(signal_number, &action, nullptr);
    sigaddset(&blocked, signal_number);
  }
  sigprocmask(SIG_BLOCK, &blocked, unblocked);
}

// A worker and the socket it shares with the parent: the parent sends it
// the index of each input to do, the worker answers with that input's
// report.
struct Worker {
  pid_t pid = -1;
  int fd = -1;
  bool busy = false;      // an input was sent and its report has not come
  bool sent_all = false;  // nothing more will be sent: the worker exits when done
  size_t input = 0;
  std::string report;
};

std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

// One line of exit status, then "F" failure and "W" written lines.
std::string Serialise(const FileOutcome& outcome) {
  std::string report = std::to_string(outcome.exit_code) + "\n";
  if (!outcome.failure.empty()) report += "F" + OneLine(outcome.failure) + "\n";
  for (const std::string& path : outcome.written) report += "W" + OneLine(path) + "\n";
  return report;
}

FileOutcome Parse(const std::string& report) {
  FileOutcome outcome;
  outcome.exit_code = -1;
  size_t start = 0;
  bool first = true;
  while (start < report.size()) {
    size_t end = report.find('\n', start);
    if (end == std::string::npos) break;  // a report cut short says nothing
    std::string line = report.substr(start, end - start);
    start = end + 1;
    if (first) {
      outcome.exit_code = std::atoi(line.c_str());
      first = false;
    } else if (!line.empty() && line[0] == 'F') {
      outcome.failure = line.substr(1);
    } else if (!line.empty() && line[0] == 'W') {
      outcome.written.push_back(line.substr(1));
    }
  }
  return outcome;
}

void WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t wrote = write(fd, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return;
    done += static_cast<size_t>(wrote);
  }
}

bool ReadIndex(int fd, uint64_t* index) {
  unsigned char bytes[sizeof *index];
  size_t done = 0;
  while (done < sizeof bytes) {
    ssize_t got = read(fd, bytes + done, sizeof bytes - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  std::memcpy(index, bytes, sizeof bytes);
  return true;
}

// False when the worker is gone; MSG_NOSIGNAL, so that its death is a
// status here and not a SIGPIPE that ends the host.
bool SendIndex(int fd, uint64_t index) {
  while (send(fd, &index, sizeof index, MSG_NOSIGNAL) < 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// Every report ends with an empty line; none holds one, since the first
// line is the status and every other line starts with its letter.
constexpr char kReportEnd[] = "\n\n";

[[noreturn]] void RunWorker(int fd, const std::vector<std::string>& inputs,
                            const sigset_t& unblocked,
                            const std::function<FileOutcome(size_t)>& work) {
  RemoveStagedOnSignal();
  sigprocmask(SIG_SETMASK, &unblocked, nullptr);
  uint64_t input = 0;
  while (ReadIndex(fd, &input) && input < inputs.size()) {
    FileOutcome outcome;
    try {
      outcome = work(static_cast<size_t>(input));
    } catch (const std::bad_alloc&) {
      // The file asked for more than this process may have, which says
      // nothing against the decoder; what was staged is gone with the stack.
      outcome = FileOutcome{kExitBadInput, inputs[input] + ": out of memory", {}};
    }
    WriteAll(fd, Serialise(outcome) + "\n");
  }
  close(fd);
  // Nothing of the parent's (stdio buffers, atexit handlers) may run twice.
  _exit(kExitOk);
}

std::string DeathOf(int status) {
  if (WIFSIGNALED(status)) {
    return std::string("the decoder crashed (") + strsignal(WTERMSIG(status)) + ")";
  }
  return "the decoder stopped without a report (exit status " +
         std::to_string(WEXITSTATUS(status)) + ")";
}

}  // namespace

int AvailableCores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set) > 0 ? CPU_COUNT(&set) : 1;
  long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

int RunInWorkers(const std::vector<std::string>& inputs, const WorkerOptions& options,
                 const std::function<FileOutcome(size_t)>& work) {
  const int total = static_cast<int>(inputs.size());
  ProgressBar bar(stderr, total, total > 1 && IsInteractive(stderr));
  sigset_t unblocked;
  CatchInterrupts(&unblocked);
  int result = kExitOk;
  int done = 0;
  size_t next = 0;
  std::vector<Worker> running;
  const size_t jobs = static_cast<size_t>(options.jobs > 0 ? options.jobs : 1);

  // Sends the next input to an idle worker, or tells it that none will come.
  const auto give_work = [&](Worker* worker) {
    if (worker->sent_all) return;
    if (next < inputs.size() && SendIndex(worker->fd, next)) {
      worker->busy = true;
      worker->input = next++;
      if (options.several_per_process) return;
    }
    worker->sent_all = true;
    shutdown(worker->fd, SHUT_WR);  // it ends once it has reported what it has
  };
  const auto finish_input = [&](size_t input, const FileOutcome& outcome) {
    result = WorseExit(result, outcome.exit_code);
    if (!outcome.failure.empty()) bar.Print("tovrik: " + outcome.failure);
    if (options.verbose) {
      for (const std::string& path : outcome.written) {
        bar.Print("tovrik: " + inputs[input] + ": wrote " + path);
      }
    }
    bar.Update(++done, inputs[input]);
  };

  while ((next < inputs.size() || !running.empty()) && !interrupted_by) {
    while (next < inputs.size() && running.size() < jobs && !interrupted_by) {
      int fds[2];
      if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        bar.Print("tovrik: cannot start a worker: " + std::string(std::strerror(errno)));
        result = WorseExit(result, kExitCrashed);
        next = inputs.size();
        break;
      }
      std::fflush(stdout);
      std::fflush(stderr);
      pid_t pid = fork();
      if (pid == 0) {
        close(fds[0]);
        for (const Worker& other : running) close(other.fd);
        RunWorker(fds[1], inputs, unblocked, work);
      }
      close(fds[1]);
      if (pid < 0) {
        close(fds[0]);
        bar.Print("tovrik: cannot start a worker: " + std::string(std::strerror(errno)));
        result = WorseExit(result, kExitCrashed);
        next = inputs.size();
        break;
      }
      running.push_back(Worker{pid, fds[0]});
      give_work(&running.back());
    }
    if (running.empty()) break;

    std::vector<pollfd> polled;
    for (const Worker& worker : running) polled.push_back(pollfd{worker.fd, POLLIN, 0});
    if (ppoll(polled.data(), polled.size(), nullptr, &unblocked) < 0) continue;  // a signal came

    for (size_t i = polled.size(); i-- > 0;) {
      if (!polled[i].revents) continue;
      Worker& worker = running[i];
      char buffer[4096];
      ssize_t got = read(worker.fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got > 0) {
        worker.report.append(buffer, static_cast<size_t>(got));
        const size_t end = worker.report.find(kReportEnd);
        if (end != std::string::npos && worker.busy) {
          FileOutcome outcome = Parse(worker.report.substr(0, end + 1));
          worker.report.erase(0, end + 2);
          worker.busy = false;
          finish_input(worker.input, outcome);
          give_work(&worker);
        }
        continue;
      }
      // The worker is exiting: done with what it was sent, or dead amid a file.
      close(worker.fd);
      int status = 0;
      while (waitpid(worker.pid, &status, 0) < 0 && errno == EINTR) {
      }
      if (worker.busy) {
        finish_input(worker.input,
                     FileOutcome{kExitCrashed, inputs[worker.input] + ": " + DeathOf(status), {}});
      }
      running.erase(running.begin() + static_cast<long>(i));
    }
  }

  if (interrupted_by) {
    const int signal_number = interrupted_by;
    for (const Worker& worker : running) kill(worker.pid, signal_number);
    for (const Worker& worker : running) {
      close(worker.fd);
      while (waitpid(worker.pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
    bar.Finish();
    std::signal(signal_number, SIG_DFL);
    sigprocmask(SIG_SETMASK, &unblocked, nullptr);
    raise(signal_number);
  }
  sigprocmask(SIG_SETMASK, &unblocked, nullptr);
  return result;
}
