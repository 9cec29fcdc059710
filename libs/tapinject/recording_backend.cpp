// Appends every call as one text line to <runtime>/tapinject/record.log, for the tests:
//   screen L T R B L T R B          virtual screen, then capture monitor
//   touch-init N | touch-dispose | pen-init | pen-dispose
//   touch N [id:d|m|u:x,y:pressure]...
//   pen [r][t][b][e] x,y pressure tiltx,tilty     (r in range, t tip, b barrel, e eraser)
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "base/log.h"
#include "base/runtime_config.h"
#include "tap_backend.h"

namespace vantric::tapinject {
namespace {

class RecordingBackend final : public TapBackend {
public:
    RecordingBackend() {
        // The helper's own folder: under a root service it cannot write the service's.
        const std::string folder = RuntimeConfig::Get().userRuntimeDir + "/tapinject";
        mkdir(RuntimeConfig::Get().userRuntimeDir.c_str(), 0700);
        mkdir(folder.c_str(), 0700);
        const std::string path = folder + "/record.log";
        file_ = fopen(path.c_str(), "a");
        if (!file_) VLOG_ERROR("tapinject", "cannot open %s", path.c_str());
    }
    ~RecordingBackend() override {
        if (file_) fclose(file_);
    }

    void Screen(const TapRect& s, const TapRect& c) override { Line("screen " + Rect(s) + " " + Rect(c)); }
    void TouchInit(int maxContacts) override { Line("touch-init " + std::to_string(maxContacts)); }
    void TouchFrame(std::span<const platform::TouchPoint> points) override {
        std::string line = "touch " + std::to_string(points.size());
        for (const platform::TouchPoint& p : points) {
            const char phase = p.phase == platform::TouchPhase::Down   ? 'd'
                               : p.phase == platform::TouchPhase::Move ? 'm'
                                                                       : 'u';
            line += " " + std::to_string(p.id) + ":" + phase + ":" + std::to_string(p.x) + "," + std::to_string(p.y) +
                    ":" + std::to_string(p.pressure);
        }
        Line(line);
    }
    void TouchDispose() override { Line("touch-dispose"); }
    void PenInit() override { Line("pen-init"); }
    void PenSample(const platform::PenState& s) override {
        std::string flags;
        if (s.inRange) flags += 'r';
        if (s.tip) flags += 't';
        if (s.barrel) flags += 'b';
        if (s.eraser) flags += 'e';
        if (flags.empty()) flags = "-";
        Line("pen " + flags + " " + std::to_string(s.x) + "," + std::to_string(s.y) + " " + std::to_string(s.pressure) +
             " " + std::to_string(s.tiltX) + "," + std::to_string(s.tiltY));
    }
    void PenDispose() override { Line("pen-dispose"); }

private:
    static std::string Rect(const TapRect& r) {
        return std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.right) + " " +
               std::to_string(r.bottom);
    }
    void Line(const std::string& line) {
        if (!file_) return;
        fprintf(file_, "%s\n", line.c_str());
        fflush(file_);
    }

    FILE* file_ = nullptr;
};

}  // namespace

std::unique_ptr<TapBackend> MakeRecordingBackend() { return std::make_unique<RecordingBackend>(); }

}  // namespace vantric::tapinject
