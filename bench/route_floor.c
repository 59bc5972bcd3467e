/* The floor of the route benchmark: starts the browser the way the route
 * binary does, with posix_spawn and an argument vector, and exits without
 * waiting for it.
 *
 *   quenmarta_route_floor <browser> [arguments...] */

#include <spawn.h>
#include <stdio.h>
#include <string.h>

extern char** environ;

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s <browser> [arguments...]\n", argv[0]);
    return 2;
  }
  pid_t pid;
  const int error = posix_spawn(&pid, argv[1], NULL, NULL, &argv[1], environ);
  if (error != 0) {
    fprintf(stderr, "cannot start %s: %s\n", argv[1], strerror(error));
    return 1;
  }
  return 0;
}
