// Pictures of single slides, made by LibreOffice where it is installed: the document is
// converted to PDF by a headless soffice with a profile of its own (so it never meets the
// user's running instance), and pdftoppm renders the one page. Everything is written into a
// private folder that lives as long as the renderer.
//
// The capture helper must answer within seconds, and a cold LibreOffice may take longer: a
// conversion that is not done in time goes on in the background, the call fails, and a
// later call for the same document finds its PDF.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/process/process_handle.h"

namespace slidectl {

class SlideRenderer {
public:
    SlideRenderer() = default;
    // Ends a conversion still running and removes the folder.
    ~SlideRenderer();
    SlideRenderer(const SlideRenderer&) = delete;
    SlideRenderer& operator=(const SlideRenderer&) = delete;

    // Renders slide `slide` (1-based) of the document as a PNG of width x height pixels (a
    // 0 keeps the aspect from the other; both 0 keep the page's size) and returns its path;
    // it stays valid until the next call. None, with the cause logged, when soffice or
    // pdftoppm is missing, a program fails, the slide does not exist, or the document's PDF
    // is not ready yet.
    std::optional<std::string> Render(const std::string& document, uint32_t slide, uint32_t width, uint32_t height);

private:
    using Clock = std::chrono::steady_clock;

    bool EnsureFolder();
    // The PDF of the document as it is now, waiting for its conversion until `deadline`.
    std::optional<std::string> Pdf(const std::string& document, const std::string& soffice, Clock::time_point deadline);
    bool StartConversion(const std::string& document, const struct stat& file, const std::string& soffice);
    void StopConversion();

    std::string folder_;
    // The document version being converted or converted last.
    std::string document_;
    struct timespec modified_ {};
    off_t size_ = -1;
    vantric::platform::ProcessHandle conversion_;
    Clock::time_point conversionStarted_{};
    std::string pdf_;  // set once the conversion succeeded
};

}  // namespace slidectl
