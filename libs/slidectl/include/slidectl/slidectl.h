/* slidectl: presentation control for the capture helper (libslidectl.so), loaded from the
 * helper's own folder. The slide show in the focused window is driven with key presses;
 * the helper passes the service's words through unchanged. Each export has a matching
 * function-pointer type for callers that resolve exports one by one. */
#ifndef SLIDECTL_SLIDECTL_H
#define SLIDECTL_SLIDECTL_H

#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define SLIDECTL_API __attribute__((visibility("default")))

/* Capacities of the callers' output buffers. */
#define SLIDECTL_IMAGE_PATH_CHARS 260
#define SLIDECTL_REPLY_CAPACITY 102400

/* Prepares the library; folder (NUL-terminated UTF-16) is where it may place its files. */
SLIDECTL_API void InitPPT(const char16_t* folder);
/* Starts the slide show (F5). The two words are not used. */
SLIDECTL_API void RunPPT(uint32_t a, uint32_t b);
/* Ends the slide show (Escape). */
SLIDECTL_API void ExitRunPPT(void);
/* Goes to slide `slide` (1-based): its number, then Return. `a` is not used. */
SLIDECTL_API void SelectSlide(uint32_t a, uint32_t slide);
/* Renders slide `slide` (1-based) of the presentation in the n-th window (1-based, in the
 * order of GetOpenedPPTTitles) as a PNG of width x height pixels (0 keeps the aspect) and
 * writes its NUL-terminated UTF-16 path, valid until the next call or Dispos; returns the
 * path's length in characters, negative on failure. Needs LibreOffice's soffice and
 * pdftoppm; without them it always fails. Answers within seconds: while LibreOffice is
 * still converting the document it fails, and a later call finds the conversion done. */
SLIDECTL_API int GetSlideImage(uint32_t slide, uint32_t n, uint32_t width, uint32_t height, char16_t* out,
                               int capacity);
/* Writes the titles of the open presentation windows as UTF-16LE texts, each followed by a
 * NUL, and returns the bytes written (0 when none). */
SLIDECTL_API int GetOpenedPPTTitles(uint8_t* out, int capacity);
/* Writes the detail named by selector and returns its length in bytes: selector 0 is the
 * title of the focused window (UTF-16LE, no terminator); others give 0. */
SLIDECTL_API int GetPresentationDetail(uint8_t selector, uint8_t* out, int capacity);
/* Releases the display connection; called before the library is unloaded. */
SLIDECTL_API void Dispos(void);

typedef void (*InitPPTProc)(const char16_t*);
typedef void (*RunPPTProc)(uint32_t, uint32_t);
typedef void (*ExitRunPPTProc)(void);
typedef void (*SelectSlideProc)(uint32_t, uint32_t);
typedef int (*GetSlideImageProc)(uint32_t, uint32_t, uint32_t, uint32_t, char16_t*, int);
typedef int (*GetOpenedPPTTitlesProc)(uint8_t*, int);
typedef int (*GetPresentationDetailProc)(uint8_t, uint8_t*, int);
typedef void (*DisposProc)(void);

#ifdef __cplusplus
}
#endif

#endif
