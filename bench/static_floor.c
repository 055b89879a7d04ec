/* The floor of a run with nothing to do: a statically linked C program that only locks the working
 * directory and lists it for the station's waiting files, as every run must first. Such a run
 * journals nothing: the journal is opened at a run's first record.
 *
 *   vantora_static_floor CODE      prints "File not found." when CODE has no waiting file
 */
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: vantora_static_floor CODE\n");
    return 2;
  }
  const int lock = open(".vantora.lock", O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (lock < 0 || flock(lock, LOCK_EX) != 0) {
    perror("vantora_static_floor: cannot lock .vantora.lock");
    return 1;
  }
  char prefix[256];
  snprintf(prefix, sizeof prefix, "%s-Observations", argv[1]);
  const size_t prefix_length = strlen(prefix);
  DIR* dir = opendir(".");
  if (dir == NULL) {
    perror("vantora_static_floor: cannot list .");
    return 1;
  }
  long waiting = 0;
  const struct dirent* entry;
  while ((entry = readdir(dir)) != NULL) {
    const size_t length = strlen(entry->d_name);
    if (length >= prefix_length + 3 && strncmp(entry->d_name, prefix, prefix_length) == 0 &&
        strcmp(entry->d_name + length - 3, ".tx") == 0)
      ++waiting;
  }
  closedir(dir);
  if (waiting == 0)
    puts("File not found.");
  return 0;
}
