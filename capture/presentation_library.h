// The presentation library slots of the helper (CaptureOp 5 to 12): libslidectl.so bound
// from the program's folder by PresentationOpen and released by PresentationClose. A call
// whose export is missing, or made while the library is not loaded, does nothing.
// The presentation belongs to the connection that opened it: the requests of two
// connections run on their own threads, so the close of an ended session may be handled
// after the open of the session that replaced it, and must not end that one.
#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <string>

#include "libs/slidectl/binding/slidectl_binding.h"

namespace vantric::capture {

class PresentationLibrary {
public:
    // libraryFolder: where libslidectl.so lies; empty means the program's own folder.
    explicit PresentationLibrary(std::string libraryFolder);
    ~PresentationLibrary();

    // Loads the library again (releasing a previous load) and calls InitPPT with the
    // folder (UTF-16 text, NUL-terminated within the field), for the client `connection`.
    void Open(std::span<const uint8_t> folderField, uint64_t connection);
    void Run(uint32_t a, uint32_t b);
    void ExitRun();
    void SelectSlide(uint32_t a, uint32_t b);
    // Dispos, unload, forget every export; a close from another connection than the one
    // that opened the library is ignored.
    void Close(uint64_t connection);

    // The path of the rendered image as UTF-16LE bytes (no terminator) written to out;
    // returns its length in bytes, 0 on failure.
    uint32_t SlideImage(uint32_t a, uint32_t b, uint32_t c, uint32_t d, std::span<uint8_t> out);
    // The bytes the library writes into out, 0 when nothing.
    uint32_t Titles(std::span<uint8_t> out);
    uint32_t Detail(uint8_t selector, std::span<uint8_t> out);

private:
    void CloseLocked();

    const std::string libraryFolder_;
    std::mutex mutex_;
    SlidectlBinding slidectl_;  // no library and every export null while closed
    uint64_t owner_ = 0;        // the connection that opened it
};

}  // namespace vantric::capture
