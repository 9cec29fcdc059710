/*
 * Loads libmediapack.so and fills a MediapackApi by looking up each export by name through
 * PartResolver. An export is required only when its part is in the caller's list and it is not
 * flagged optional. Exports of parts nobody asked for are still looked up as optional, so their
 * slots are filled when present and stay null otherwise. Success or failure is decided once, after
 * every lookup, from the resolver's missing().
 */
#include "libs/mediapack/binding/mediapack_binding.h"

#include <algorithm>

#include "base/log.h"

namespace vantric {
namespace {

// Resolves exports one by one; an export is required when its part is and it is not optional.
class PartResolver {
public:
    PartResolver(const platform::LoadedLibrary& library, const std::vector<MediapackPart>& required)
        : resolver_(library), required_(required) {}

    template <typename Fn>
    void Resolve(const char* name, MediapackPart part, Fn& slot, bool optional = false) {
        // With X264 required, X264Init becomes required while X264EncodeVFlip stays optional; with
        // X264 absent from the list, both are optional.
        const bool needed = !optional && std::find(required_.begin(), required_.end(), part) != required_.end();
        resolver_.Resolve(name, slot, needed ? platform::ExportNeed::Required : platform::ExportNeed::Optional);
    }
    const std::string& missing() const { return resolver_.missing(); }

private:
    platform::ExportResolver resolver_;
    // Only a reference is held, so the resolver must not outlive the caller's list; in
    // BindMediapack both live for the same call.
    const std::vector<MediapackPart>& required_;
};

}  // namespace

std::optional<MediapackBinding> BindMediapack(std::string_view folder, const std::vector<MediapackPart>& required,
                                              std::string* missing) {
    MediapackBinding b;
    b.library = platform::LoadLibraryFromFolderOrExeFolder(folder, "mediapack");
    if (!b.library) {
        VLOG_ERROR("mediapack", "libmediapack.so cannot be loaded");
        // missing may be null; when it is given, it names the library file here.
        if (missing) *missing = "libmediapack.so";
        return std::nullopt;
    }
    PartResolver r(*b.library, required);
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
    // The trailing true keeps this export optional within X264, so a library without it still
    // binds and the slot stays null.
    r.Resolve("X264EncodeVFlip", X264, a.x264EncodeVFlip, true);
    r.Resolve("X264EncodeChanged", X264, a.x264EncodeChanged, true);
    r.Resolve("X264Release", X264, a.x264Release);
    r.Resolve("X264SetFrameRate", X264, a.x264SetFrameRate, true);
    r.Resolve("X264SetBitrate", X264, a.x264SetBitrate, true);
    r.Resolve("HWEncoderInit", HardwareEncoder, a.hwEncoderInit);
    r.Resolve("HWEncderRelease", HardwareEncoder, a.hwEncoderRelease);
    // A non-empty missing() fails the whole binding, and that name is what gets logged and passed
    // back.
    if (!r.missing().empty()) {
        VLOG_ERROR("mediapack", "%s lacks the export %s", b.library->path().c_str(), r.missing().c_str());
        if (missing) *missing = r.missing();
        return std::nullopt;
    }
    // The returned binding holds the loaded library together with the resolved pointers in api.
    return b;
}

}  // namespace vantric
