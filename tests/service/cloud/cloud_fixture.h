// A cloud account wired to the in-test HTTPS server, a private store and recording hooks.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "base/utf16.h"
#include "common/settings/settings_record.h"
#include "platform/store/key.h"
#include "platform/store/store.h"
#include "service/remote/cloud/cloud_account.h"
#include "tests/support/child_process.h"
#include "tests/support/https_test_server.h"

namespace vantric::test {

// What the account told the rest of the service.
struct HookLog {
    std::mutex lock;
    std::vector<service::AccountRecord> accounts;
    std::vector<service::ConnectionRecord> connections;
    std::vector<uint8_t> relayStates;
    std::vector<std::string> versions;
    std::vector<std::string> removeReports;
    std::vector<std::vector<sockaddr_in>> relayStarts;
    int relayStops = 0;
    std::vector<std::string> iceUpdates;
};

// The relay tunnel's starts and stops (the tunnel itself is not what these tests are about).
class RecordingRelay : public service::RelayControl {
public:
    explicit RecordingRelay(HookLog& log) : log_(log) {}
    void StartWithServers(const std::vector<sockaddr_in>& servers) override {
        std::lock_guard guard(log_.lock);
        log_.relayStarts.push_back(servers);
    }
    void Stop() override {
        std::lock_guard guard(log_.lock);
        ++log_.relayStops;
    }

private:
    HookLog& log_;
};

// The account's events, noted in the log.
class RecordingCloudEvents : public service::CloudEvents {
public:
    explicit RecordingCloudEvents(HookLog& log) : log_(log) {}
    void AccountChanged(const service::AccountRecord& record) override {
        std::lock_guard guard(log_.lock);
        log_.accounts.push_back(record);
    }
    void ConnectionChanged(const service::ConnectionRecord& record) override {
        std::lock_guard guard(log_.lock);
        log_.connections.push_back(record);
    }
    void RelayStateChanged(uint8_t state) override {
        std::lock_guard guard(log_.lock);
        log_.relayStates.push_back(state);
    }
    void VersionsChanged(const std::string& text) override {
        std::lock_guard guard(log_.lock);
        log_.versions.push_back(text);
    }
    void RemoveHostReport(const std::string& text) override {
        std::lock_guard guard(log_.lock);
        log_.removeReports.push_back(text);
    }
    void UpdateIceServers(const std::string& text) override {
        std::lock_guard guard(log_.lock);
        log_.iceUpdates.push_back(text);
    }

private:
    HookLog& log_;
};

// A closed port on 127.0.0.1: connections to it are refused.
uint16_t ClosedPort();

class CloudTest : public ::testing::Test {
protected:
    CloudTest();

    service::CloudContext MakeContext();
    // Answers POST /api/v1/checkin with `body`.
    void AnswerCheckin(const std::string& body);
    // The body of the last recorded request to `path`.
    std::string LastBody(const std::string& path) const;
    std::vector<RecordedRequest> RequestsTo(const std::string& path) const;
    // An account signed in with the given user token (stored in "UCode" by a check-in).
    void SignIn(service::CloudAccount& account, const std::string& token = "user-token-1");

    TempDir dir_;
    TestCertificateAuthority ca_;
    HttpsTestServer server_{ca_};
    std::string caFile_;
    platform::Store store_;
    SettingsRecord settings_;
    std::string apiBase_;
    HookLog hooks_;
    RecordingRelay relay_{hooks_};
    RecordingCloudEvents events_{hooks_};
    std::string defaultIce_;
};

}  // namespace vantric::test
