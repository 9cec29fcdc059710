#include "libs/mediapack/binding/mediapack_binding.h"

#include <algorithm>

#include "base/log.h"

namespace vantric {
namespace {

// Resolves exports one by one and remembers the first one a required part lacks.
class Resolver {
public:
    Resolver(const LoadedLibrary& library, const std::vector<MediapackPart>& required)
        : library_(library), required_(required) {}

    template <typename Fn>
    void Resolve(const char* name, MediapackPart part, Fn& slot, bool optional = false) {
        slot = reinterpret_cast<Fn>(library_.Symbol(name));
        const bool needed = !optional && std::find(required_.begin(), required_.end(), part) != required_.end();
        if (!slot && needed && missing_.empty()) missing_ = name;
    }
    const std::string& missing() const { return missing_; }

private:
    const LoadedLibrary& library_;
    const std::vector<MediapackPart>& required_;
    std::string missing_;
};

}  // namespace

std::optional<MediapackBinding> BindMediapack(std::string_view folder, const std::vector<MediapackPart>& required,
                                              std::string* missing) {
    MediapackBinding b;
    b.library = folder.empty() ? LoadLibraryFromExeFolder("mediapack") : LoadLibraryFromFolder(folder, "mediapack");
    if (!b.library) {
        VLOG_ERROR("mediapack", "libmediapack.so cannot be loaded");
        if (missing) *missing = "libmediapack.so";
        return std::nullopt;
    }
    Resolver r(*b.library, required);
    MediapackApi& a = b.api;
    using enum MediapackPart;
    r.Resolve("OpusDecoderInit", Opus, a.opusDecoderInit);
    r.Resolve("OpusDecode", Opus, a.opusDecode);
    r.Resolve("OpusDecoderRelease", Opus, a.opusDecoderRelease);
    r.Resolve("OpusEncoderInit", Opus, a.opusEncoderInit);
    r.Resolve("OpusEncode", Opus, a.opusEncode);
    r.Resolve("OpusEncoderRelease", Opus, a.opusEncoderRelease);
    r.Resolve("adpcm_create_context", Adpcm, a.adpcmCreateContext);
    r.Resolve("adpcm_encode_block", Adpcm, a.adpcmEncodeBlock);
    r.Resolve("adpcm_free_context", Adpcm, a.adpcmFreeContext);
    r.Resolve("adpcm_decode_block", Adpcm, a.adpcmDecodeBlock);
    r.Resolve("X264Init", X264, a.x264Init);
    r.Resolve("X264Encode", X264, a.x264Encode);
    r.Resolve("X264EncodeVFlip", X264, a.x264EncodeVFlip, true);
    r.Resolve("X264Release", X264, a.x264Release);
    r.Resolve("X264SetFrameRate", X264, a.x264SetFrameRate, true);
    r.Resolve("X264SetBitrate", X264, a.x264SetBitrate, true);
    r.Resolve("HWEncoderInit", HardwareEncoder, a.hwEncoderInit);
    r.Resolve("HWEncderRelease", HardwareEncoder, a.hwEncoderRelease);
    if (!r.missing().empty()) {
        VLOG_ERROR("mediapack", "%s lacks the export %s", b.library->path().c_str(), r.missing().c_str());
        if (missing) *missing = r.missing();
        return std::nullopt;
    }
    return b;
}

}  // namespace vantric
