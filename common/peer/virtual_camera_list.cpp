/*
 * Turns the JSON of a virtual camera request into a VirtualCameraInfo, and converts camera lists
 * to and from a JSON array of objects. The request and each list entry go through the same
 * ReadCamera checks, and a list entry must also carry a 64-bit handle.
 */
#include "common/peer/virtual_camera_list.h"

#include "base/json_util.h"

namespace vantric {
namespace {

std::optional<VirtualCameraInfo> ReadCamera(const Json::Value& object) {
    if (!object.isObject()) return std::nullopt;
    const Json::Value& name = object["name"];
    const Json::Value& width = object["width"];
    const Json::Value& height = object["height"];
    // Each field must have its exact JSON type, so a negative width, a string "640" or a missing
    // height gives nullopt for the whole object; any other keys are ignored.
    if (!name.isString() || !width.isUInt() || !height.isUInt()) return std::nullopt;
    VirtualCameraInfo info;
    info.name = name.asString();
    info.width = width.asUInt();
    info.height = height.asUInt();
    return info;
}

}  // namespace

std::optional<VirtualCameraInfo> ParseVirtualCameraRequest(std::string_view json) {
    const std::optional<Json::Value> root = ParseJson(json);
    if (!root) return std::nullopt;
    return ReadCamera(*root);
}

std::string BuildVirtualCameraList(std::span<const VirtualCameraInfo> cameras) {
    Json::Value array(Json::arrayValue);
    // Cameras past the cap are left out without notice: 40 cameras give an array of the first 32.
    for (size_t i = 0; i < cameras.size() && i < kMaxListedVirtualCameras; ++i) {
        Json::Value entry(Json::objectValue);
        entry["handle"] = Json::UInt64(cameras[i].handle);
        entry["name"] = cameras[i].name;
        entry["width"] = cameras[i].width;
        entry["height"] = cameras[i].height;
        array.append(entry);
    }
    return WriteCompactJson(array);
}

std::optional<std::vector<VirtualCameraInfo>> ParseVirtualCameraList(std::string_view json) {
    const std::optional<Json::Value> root = ParseJson(json);
    if (!root || !root->isArray()) return std::nullopt;
    std::vector<VirtualCameraInfo> cameras;
    for (const Json::Value& entry : *root) {
        std::optional<VirtualCameraInfo> info = ReadCamera(entry);
        // A single bad entry rejects the whole list instead of being skipped. An empty array gives
        // an empty vector, and this parse sets no 32-entry limit of its own.
        if (!info || !entry["handle"].isUInt64()) return std::nullopt;
        info->handle = entry["handle"].asUInt64();
        cameras.push_back(std::move(*info));
    }
    return cameras;
}

}  // namespace vantric
