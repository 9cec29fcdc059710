/* A presentation library that records each call, one line per call, in the file named by
 * SLIDECTL_RECORD, and answers with fixed texts. GetSlideImage writes SLIDECTL_IMAGE_BYTES
 * bytes into "slide.png" in the folder InitPPT was given and answers its path, or answers
 * SLIDECTL_IMAGE_PATH when that is set. With SLIDECTL_HOLD set, GetSlideImage returns only
 * once the file it names exists, as a slow first picture would. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <uchar.h>
#include <unistd.h>

#define API __attribute__((visibility("default")))

static char folder[1024];

static void Record(const char* format, unsigned a, unsigned b, unsigned c, unsigned d) {
    const char* path = getenv("SLIDECTL_RECORD");
    if (!path) return;
    FILE* file = fopen(path, "a");
    if (!file) return;
    fprintf(file, format, a, b, c, d);
    fputc('\n', file);
    fclose(file);
}

/* UTF-16 to ASCII (the test's folders are ASCII). */
static void Narrow(const char16_t* wide, char* out, size_t capacity) {
    size_t i = 0;
    for (; wide && wide[i] && i + 1 < capacity; ++i) out[i] = (char)wide[i];
    out[i] = '\0';
}

API void InitPPT(const char16_t* path) {
    Narrow(path, folder, sizeof folder);
    Record("InitPPT", 0, 0, 0, 0);
}
API void RunPPT(uint32_t a, uint32_t b) { Record("RunPPT %u %u", a, b, 0, 0); }
API void ExitRunPPT(void) { Record("ExitRunPPT", 0, 0, 0, 0); }
API void SelectSlide(uint32_t a, uint32_t b) { Record("SelectSlide %u %u", a, b, 0, 0); }
API void Dispos(void) { Record("Dispos", 0, 0, 0, 0); }

API int GetSlideImage(uint32_t slide, uint32_t n, uint32_t width, uint32_t height, char16_t* out, int capacity) {
    Record("GetSlideImage %u %u %u %u", slide, n, width, height);
    const char* hold = getenv("SLIDECTL_HOLD");
    // Held until the test lets it go, or for at most 30 s.
    for (int waited = 0; hold && access(hold, F_OK) != 0 && waited < 3000; ++waited) usleep(10000);
    char path[1100];
    snprintf(path, sizeof path, "%s/slide.png", folder);
    if (getenv("SLIDECTL_IMAGE_PATH")) snprintf(path, sizeof path, "%s", getenv("SLIDECTL_IMAGE_PATH"));
    const char* bytesText = getenv("SLIDECTL_IMAGE_BYTES");
    const long bytes = bytesText ? atol(bytesText) : 0;
    if (bytes < 0) return -1;
    if (!getenv("SLIDECTL_IMAGE_PATH")) {
        FILE* file = fopen(path, "wb");
        if (!file) return -1;
        for (long i = 0; i < bytes; ++i) fputc((int)(i * 13 % 251), file);
        fclose(file);
    }
    const size_t length = strlen(path);
    if ((int)length >= capacity) return -1;
    for (size_t i = 0; i <= length; ++i) out[i] = (char16_t)path[i];
    return 0;
}

API int GetOpenedPPTTitles(uint8_t* out, int capacity) {
    static const uint8_t titles[] = {'d', 0, 'e', 0, 'c', 0, 'k', 0, 0, 0};
    if (capacity < (int)sizeof titles) return 0;
    memcpy(out, titles, sizeof titles);
    return (int)sizeof titles;
}

API int GetPresentationDetail(uint8_t selector, uint8_t* out, int capacity) {
    if (capacity < 2) return 0;
    out[0] = 'D';
    out[1] = selector;
    return 2;
}
