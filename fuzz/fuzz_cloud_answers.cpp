// The cloud API's answers besides the check-in against arbitrary bodies: log-out, host
// removal, credential check, game file, the public address lookup and an ICE server list.
// No crash, no exception, and what a reader takes stays within its limits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/json_util.h"
#include "service/remote/cloud/cloud_answers.h"
#include "service/remote/cloud/ice_servers.h"

using namespace vantric;
using namespace vantric::service;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    IsUnauthenticatedAnswer(body);

    const int32_t logOut = ReadLogOutAnswer(body);
    if (logOut < -2 || logOut > 0) std::abort();

    Json::Value report(Json::objectValue);
    const int32_t removed = ReadRemoveHostAnswer(body, report);
    if ((removed == 0) != report.isMember("success") || (removed != 0) != report.isMember("error")) std::abort();
    WriteCompactJson(report);

    // The credential a peer showed: id 12 of user 7 with code "abc123".
    const int32_t credential = ReadCredentialAnswer(body, 7, 12, "abc123");
    if (credential < CredentialCheckResult::Mismatch || credential > CredentialCheckResult::Match) std::abort();

    std::string url;
    uint32_t fileId = 0;
    if (ReadGameFileAnswer(body, url, fileId) == GameFileResult::Ok) {
        if (url.size() > kMaxGameFileUrlBytes) std::abort();
    } else if (!url.empty()) {
        std::abort();
    }

    if (const auto address = ReadPublicAddress(body);
        address && (address->empty() || address->size() > kMaxPublicAddressChars))
        std::abort();

    if (const auto list = ParseJson(body)) {
        const auto entries = ReadIceServerEntries(*list);
        if (!list->isArray() ? !entries.empty() : entries.size() > list->size()) std::abort();
    }
    return 0;
}
