/* A camera-stream library for tests. Each call and its own loading and unloading are
 * recorded, one line each, in the file named by COUNTING_HWENCODE_RECORD. CameraStreamStart
 * answers COUNTING_HWENCODE_RESULT (0 when unset); when started, its thread sends units of
 * the sizes listed in COUNTING_HWENCODE_UNITS (comma-separated; byte i of a unit is the
 * unit's number plus i) over and over until CameraStreamStop, which joins the thread. Built
 * without CameraStreamStart when LACK_START is defined. */
#include <pthread.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#define API __attribute__((visibility("default")))

typedef void (*DataCallback)(const uint8_t* data, uint32_t length);

static pthread_t thread;
static int running;
static atomic_int stopping;

static void Record(const char* format, unsigned a, unsigned b, unsigned c, unsigned d) {
    const char* path = getenv("COUNTING_HWENCODE_RECORD");
    if (!path) return;
    FILE* file = fopen(path, "a");
    if (!file) return;
    fprintf(file, format, a, b, c, d);
    fputc('\n', file);
    fclose(file);
}

__attribute__((constructor)) static void Loaded(void) { Record("load", 0, 0, 0, 0); }
__attribute__((destructor)) static void Unloaded(void) { Record("unload", 0, 0, 0, 0); }

#ifndef LACK_START
static DataCallback callback;
static size_t sizes[16];
static size_t sizeCount;

static void* Run(void* unused) {
    (void)unused;
    size_t largest = 0;
    for (size_t i = 0; i < sizeCount; ++i)
        if (sizes[i] > largest) largest = sizes[i];
    uint8_t* unit = malloc(largest ? largest : 1);
    for (unsigned number = 0; !atomic_load(&stopping); ++number) {
        const size_t size = sizes[number % sizeCount];
        for (size_t i = 0; i < size; ++i) unit[i] = (uint8_t)(number + i);
        callback(unit, (uint32_t)size);
        const struct timespec pause = {0, 5 * 1000 * 1000};
        nanosleep(&pause, NULL);
    }
    free(unit);
    return NULL;
}

API int CameraStreamStart(DataCallback data, uint32_t a, uint32_t b, uint8_t c, uint8_t d) {
    Record("start %u %u %u %u", a, b, c, d);
    const char* result = getenv("COUNTING_HWENCODE_RESULT");
    if (result && atoi(result) != 0) return atoi(result);
    const char* list = getenv("COUNTING_HWENCODE_UNITS");
    sizeCount = 0;
    for (const char* p = list ? list : "100"; *p && sizeCount < 16;) {
        sizes[sizeCount++] = strtoul(p, (char**)&p, 10);
        if (*p == ',') ++p;
    }
    callback = data;
    atomic_store(&stopping, 0);
    running = pthread_create(&thread, NULL, Run, NULL) == 0;
    return running ? 0 : 2;
}
#endif

API void CameraStreamStop(void) {
    Record("stop", 0, 0, 0, 0);
    if (!running) return;
    atomic_store(&stopping, 1);
    pthread_join(thread, NULL);
    running = 0;
}
