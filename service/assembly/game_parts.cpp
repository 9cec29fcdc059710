/*
 * Fills the game library's config with lambdas. Two read the cloud account pointer at each call
 * and one reads the runtime at each call, so sign-in, sign-out and attaching the runtime are seen
 * later.
 */
#include "service/assembly/game_parts.h"

#include "service/core/host/service_runtime.h"
#include "service/remote/cloud/host_api.h"
#include "service/remote/cloud/http_client.h"

namespace vantric::service {

GameLibraryConfig MakeGameLibraryConfig(std::function<ServiceRuntime*()> runtime,
                                        const std::atomic<CloudAccount*>& cloud) {
    GameLibraryConfig config;
    config.gameFolder = HomeFolderOf;
    // cloud is captured by reference, so the atomic must outlive the config. With no account
    // signed in the lambda returns -1 and never calls RequestGameFileUrl.
    config.packageUrl = [&cloud](std::string_view package, std::string& url, uint32_t& fileId) -> int32_t {
        const CloudAccount* account = cloud.load();
        return account ? RequestGameFileUrl(*account, package, url, fileId) : -1;
    };
    // With no account the download report is dropped.
    config.reportDownloaded = [&cloud](uint32_t fileId) {
        if (const CloudAccount* account = cloud.load()) ReportGameDownload(*account, fileId);
    };
    // The runtime getter is captured by copy. A report made before the runtime or its UI messenger
    // exists is dropped.
    config.report = [runtime](UiAppMsg type, const std::string& json) {
        ServiceRuntime* rt = runtime();
        if (rt && rt->ui)
            rt->ui->SendOnce(type, std::span(reinterpret_cast<const uint8_t*>(json.data()), json.size()), false);
    };
    // Only the CA file is taken from the HTTP options.
    config.download.caFile = HttpOptions::FromConfig().caFile;
    return config;
}

}  // namespace vantric::service
