/* Times commands side by side: each round starts every command once, in
 * turn, with posix_spawn and waits for it with wait4, so that the machine's
 * changing load falls on all of them alike. Prints, per command, the median
 * and quartiles of the wall time from spawn to exit, the median peak
 * resident memory (wait4's ru_maxrss), and the ratio of its median to the
 * first command's.
 *
 *   quenmarta_route_timer <rounds> <warm-up rounds> -- <command 1> -- <command 2> ...
 *
 * Each command is a program path and its arguments, optionally after
 * NAME=value words that set variables for that command alone (a data
 * folder of its own, say). Standard output and
 * standard error of the commands go to /dev/null; a command that fails ends
 * the run with its exit status. */

#define _GNU_SOURCE
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

enum { kMaxCommands = 8 };

struct Command {
  char** argv;
  char** envp;
  double* times; /* milliseconds */
  double* cpu;   /* milliseconds */
  long* rss;     /* KiB */
};

static double Now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

static int CompareDoubles(const void* a, const void* b) {
  const double x = *(const double*)a;
  const double y = *(const double*)b;
  return (x > y) - (x < y);
}

static int CompareLongs(const void* a, const void* b) {
  const long x = *(const long*)a;
  const long y = *(const long*)b;
  return (x > y) - (x < y);
}

static double Milliseconds(struct timeval t) {
  return (double)t.tv_sec * 1e3 + (double)t.tv_usec / 1e3;
}

/* This process's environment with the NAME=value words `set` (ending in
 * NULL) put in place of the variables of those names. */
static char** Environment(char** set) {
  size_t size = 1;
  for (char** entry = environ; *entry != NULL; ++entry) ++size;
  for (char** entry = set; *entry != NULL; ++entry) ++size;
  char** envp = calloc(size, sizeof(char*));
  size_t count = 0;
  for (char** entry = environ; *entry != NULL; ++entry) {
    const size_t name = strcspn(*entry, "=");
    int replaced = 0;
    for (char** change = set; *change != NULL; ++change) {
      replaced |= strncmp(*change, *entry, name + 1) == 0;
    }
    if (!replaced) envp[count++] = *entry;
  }
  for (char** entry = set; *entry != NULL; ++entry) envp[count++] = *entry;
  envp[count] = NULL;
  return envp;
}

/* Runs the command once; its wall and CPU time in milliseconds and peak
 * memory in KiB. */
static void RunOnce(char** argv, char** envp, double* time, double* cpu, long* rss) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  const double start = Now();
  const int error = posix_spawn(&pid, argv[0], &actions, NULL, argv, envp);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    fprintf(stderr, "cannot start %s: %s\n", argv[0], strerror(error));
    exit(1);
  }
  int status = 0;
  struct rusage usage;
  if (wait4(pid, &status, 0, &usage) != pid) {
    perror("wait4");
    exit(1);
  }
  *time = Now() - start;
  *cpu = Milliseconds(usage.ru_utime) + Milliseconds(usage.ru_stime);
  *rss = usage.ru_maxrss;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fprintf(stderr, "%s failed with status %d\n", argv[0], status);
    exit(1);
  }
}

int main(int argc, char** argv) {
  if (argc < 5 || strcmp(argv[3], "--") != 0) {
    fprintf(stderr, "usage: %s <rounds> <warm-up rounds> -- <command> [-- <command> ...]\n",
            argv[0]);
    return 2;
  }
  const int rounds = atoi(argv[1]);
  const int warmup = atoi(argv[2]);
  if (rounds < 1 || warmup < 0) {
    fprintf(stderr, "rounds must be 1 or more, warm-up rounds 0 or more\n");
    return 2;
  }
  struct Command commands[kMaxCommands];
  int count = 0;
  for (int i = 3; i < argc; ++i) {
    if (strcmp(argv[i], "--") != 0) continue;
    argv[i] = NULL; /* ends the previous command's arguments */
    if (i + 1 >= argc || strcmp(argv[i + 1], "--") == 0) continue;
    if (count == kMaxCommands) {
      fprintf(stderr, "at most %d commands\n", kMaxCommands);
      return 2;
    }
    /* Leading NAME=value words: this command's own variables. */
    int first = i + 1;
    while (first < argc && strcmp(argv[first], "--") != 0 && strchr(argv[first], '=') != NULL &&
           argv[first][0] != '/') {
      ++first;
    }
    static char* kNone[] = {NULL};
    char** set = kNone;
    if (first > i + 1) {
      set = calloc((size_t)(first - i), sizeof(char*));
      memcpy(set, &argv[i + 1], (size_t)(first - i - 1) * sizeof(char*));
    }
    commands[count].envp = Environment(set);
    commands[count].argv = &argv[first];
    commands[count].times = calloc((size_t)rounds, sizeof(double));
    commands[count].cpu = calloc((size_t)rounds, sizeof(double));
    commands[count].rss = calloc((size_t)rounds, sizeof(long));
    ++count;
  }
  for (int round = -warmup; round < rounds; ++round) {
    for (int c = 0; c < count; ++c) {
      double time;
      double cpu;
      long rss;
      RunOnce(commands[c].argv, commands[c].envp, &time, &cpu, &rss);
      if (round >= 0) {
        commands[c].times[round] = time;
        commands[c].cpu[round] = cpu;
        commands[c].rss[round] = rss;
      }
    }
  }
  double floor = 0;
  double cpu_floor = 0;
  for (int c = 0; c < count; ++c) {
    qsort(commands[c].times, (size_t)rounds, sizeof(double), CompareDoubles);
    qsort(commands[c].cpu, (size_t)rounds, sizeof(double), CompareDoubles);
    qsort(commands[c].rss, (size_t)rounds, sizeof(long), CompareLongs);
    const double median = commands[c].times[rounds / 2];
    const double cpu = commands[c].cpu[rounds / 2];
    if (c == 0) {
      floor = median;
      cpu_floor = cpu > 0 ? cpu : 1e-3;
    }
    printf(
        "%s\n  wall median %.3f ms (quartiles %.3f-%.3f) = %.2fx the first; "
        "CPU median %.3f ms = %.2fx; peak memory median %.1f MiB (max %.1f)\n",
        commands[c].argv[0], median, commands[c].times[rounds / 4],
        commands[c].times[(3 * rounds) / 4], median / floor, cpu, cpu / cpu_floor,
        (double)commands[c].rss[rounds / 2] / 1024.0, (double)commands[c].rss[rounds - 1] / 1024.0);
  }
  return 0;
}
