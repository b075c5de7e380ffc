#define _POSIX_C_SOURCE 200809L
#include "harness.h"

#include <signal.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

static atomic_int passed;
static atomic_int failed;

bool HarnessCheck(bool ok, const char* file, int line, const char* what, const char* found) {
  if (ok) {
    atomic_fetch_add(&passed, 1);
    return true;
  }
  atomic_fetch_add(&failed, 1);
  fprintf(stderr, "%s:%d: failed: %s%s%s\n", file, line, what, found ? "; found " : "",
          found ? found : "");
  return false;
}

bool HarnessCheckStatus(ViStatus found, ViStatus expected, const char* file, int line,
                        const char* what) {
  char text[64];
  snprintf(text, sizeof text, "0x%08X, expected 0x%08X", (unsigned)found, (unsigned)expected);
  return HarnessCheck(found == expected, file, line, what, text);
}

bool HarnessCheckText(const char* found, const char* expected, const char* file, int line,
                      const char* what) {
  char text[600];
  snprintf(text, sizeof text, "\"%.256s\", expected \"%.256s\"", found, expected);
  return HarnessCheck(strcmp(found, expected) == 0, file, line, what, text);
}

int HarnessReport(void) {
  printf("%d passed, %d failed\n", atomic_load(&passed), atomic_load(&failed));
  /* Zero only when nothing failed and at least one check passed, so a run that checked nothing
     counts as a failure. */
  return atomic_load(&failed) == 0 && atomic_load(&passed) > 0 ? 0 : 1;
}

bool SimStart(SimProcess* sim, const char* program) {
  int out[2];
  if (pipe(out) != 0) return false;
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    /* A program that dies before SimStop does not leave the stand-in running. */
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    execl(program, program, "--port", "0", "--host", "127.0.0.1", (char*)NULL);
    /* If exec fails the child exits with 127 and writes no line, so the parent rejects the port. */
    _exit(127);
  }
  close(out[1]);
  FILE* lines = fdopen(out[0], "r");
  char first[32] = "";
  const bool read = lines && fgets(first, sizeof first, lines) != NULL;
  if (lines) fclose(lines);
  const long port = read ? strtol(first, NULL, 10) : 0;
  /* A missing, non-numeric or out-of-range first line stops and reaps the child and reports
     failure. */
  if (port <= 0 || port > 65535) {
    kill(pid, SIGTERM);
    waitpid(pid, NULL, 0);
    return false;
  }
  sim->pid = pid;
  snprintf(sim->resource, sizeof sim->resource, "127.0.0.1:%ld", port);
  return true;
}

void SimStop(SimProcess* sim) {
  /* Does nothing unless a child was started, and zeroing pid makes a second call do nothing. */
  if (sim->pid <= 0) return;
  kill(sim->pid, SIGTERM);
  waitpid(sim->pid, NULL, 0);
  sim->pid = 0;
}
