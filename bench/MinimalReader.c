// SPDX-License-Identifier: GPL-3.0-or-later
/* The plainest reader of a list of files, for bench/run-real: each file named
 * in LIST (NUL-separated paths) in turn is opened, read 32 KiB at a time until
 * its end, and closed. Prints the bytes read.
 *
 *   minimal-reader LIST
 */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    static char buffer[32768];
    FILE* list = argc == 2 ? fopen(argv[1], "rb") : NULL;
    if (!list)
    {
        fprintf(stderr, "usage: %s LIST\n", argv[0]);
        return 2;
    }
    char* path = NULL;
    size_t size = 0;
    unsigned long long total = 0;
    while (getdelim(&path, &size, '\0', list) > 0)
    {
        const int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        ssize_t n;
        while ((n = read(fd, buffer, sizeof buffer)) > 0)
            total += (unsigned long long)n;
        close(fd);
    }
    free(path);
    fclose(list);
    printf("%llu\n", total);
    return 0;
}
