/*
 * Builds the service's parts as lambdas that call back into this object: usage events, making the
 * cloud account, opening input devices, stopping, and the phone link's Bluetooth and address
 * actions. Those phone actions do nothing until Attach has supplied a runtime with a phone link.
 * Attach also sets configurePhoneLink, so the link's context gets the phone sinks and, when one is
 * known, the hardware id. The cloud account and the input service are each made once under
 * makeLock_.
 */
#include "service/core/assembly/service_assembly.h"

#include <cstring>
#include <system_error>
#include <thread>

#include "common/log.h"
#include "service/core/assembly/cloud_parts.h"
#include "service/core/host/service_host.h"
#include "service/core/host/service_runtime.h"
#include "service/core/input/input_service.h"
#include "service/core/phone/address_text.h"
#include "service/remote/cloud/cloud_account.h"
#include "service/remote/cloud/hardware_id.h"

namespace vantric::service {
namespace {

constexpr size_t kAddressTextCapacity = 1024;

platform::Store OpenStore() {
    platform::Store store;
    if (platform::Store::OpenDefault(store) != 0 || !store.IsOpen())
        VLOG_ERROR("assembly", "the settings store cannot be opened");
    return store;
}

}  // namespace

ServiceAssembly::ServiceAssembly()
    : store_(OpenStore()),
      hardwareId_(GetHardwareId(store_)),
      analytics_(AnalyticsConfig::FromConfig(hardwareId_)) {
    if (hardwareId_.empty()) VLOG_ERROR("assembly", "this PC has no hardware id");
}

ServiceAssembly::~ServiceAssembly() = default;

ServiceParts ServiceAssembly::MakeParts() {
    ServiceParts parts;
    parts.trackEvent = [this](const char* event) { TrackEvent(event); };
    parts.createCloudAccount = [this] { CreateCloudAccount(); };
    parts.openInputDevices = [this] { OpenInputDevices(); };
    parts.stop = [this] { Stop(); };
    SetCloudParts(parts, cloud_, hardwareId_);

    // The phone link's radio and addresses.
    parts.restartBluetooth = [this] {
        if (runtime_ && runtime_->phone) runtime_->phone->RestartBluetooth();
    };
    parts.sendBluetoothInfoToUi = [this] {
        if (runtime_ && runtime_->phone) runtime_->phone->SendBluetoothInfoToUi();
    };
    // Reads the local address text into a buffer of kAddressTextCapacity; it needs no runtime.
    parts.addressText = [] { return LocalAddressText(kAddressTextCapacity); };
    parts.refreshAddress = [this] {
        if (runtime_ && runtime_->phone) runtime_->phone->RefreshIpv4Address();
    };
    return parts;
}

void ServiceAssembly::Attach(ServiceRuntime& runtime) {
    runtime_ = &runtime;
    runtime.configurePhoneLink = [this](PhoneLinkContext& context) {
        context.sinks = &phoneSinks_;
        // An empty id leaves context.hardwareId unset rather than giving an empty value.
        if (!hardwareId_.empty()) context.hardwareId = [this] { return hardwareId_; };
    };
}

void ServiceAssembly::TrackEvent(const char* event) {
    if (std::strcmp(event, "install") == 0) {
        TrackInstallEvent(analytics_);
    } else if (std::strcmp(event, "uninstall") == 0) {
        TrackUninstallEvent(analytics_);
    } else if (std::strcmp(event, "open") == 0) {
        TrackOpenEvent(analytics_);
    } else {
        VLOG_WARN("assembly", "unknown usage event \"%s\" not sent", event);
    }
}

void ServiceAssembly::CreateCloudAccount() {
    std::lock_guard guard(makeLock_);
    // Does nothing before Attach or once the account exists.
    if (cloudOwner_ || !runtime_) return;
    cloudOwner_ = std::make_unique<CloudAccount>(MakeCloudContext(*runtime_, store_));
    cloudOwner_->LoadAtStartup();
    cloud_.store(cloudOwner_.get());
}

void ServiceAssembly::OpenInputDevices() {
    InputService* input = nullptr;
    {
        std::lock_guard guard(makeLock_);
        if (!runtime_ || !runtime_->pipe) return;
        if (!input_) {
            InputContext context;
            context.pipe = runtime_->pipe.get();
            input_ = std::make_unique<InputService>(std::move(context));
            phoneSinks_.SetInput(input_.get());
        }
        input = input_.get();
    }
    // openingInput_ lets only one opening run at a time; a call made while one runs returns at
    // once. The thread clears the flag when it is done, or this code clears it if the thread
    // cannot start.
    if (openingInput_.exchange(true)) return;
    try {
        // The detached thread uses this and the raw input pointer; both stay valid because the
        // assembly is never deleted.
        std::thread([this, input] {
            input->OpenInputDevices();
            openingInput_.store(false);
        }).detach();
    } catch (const std::system_error& e) {
        openingInput_.store(false);
        VLOG_ERROR("assembly", "cannot start opening the input devices: %s", e.what());
    }
}

// Only the input service's capture channel is closed here.
void ServiceAssembly::Stop() {
    std::lock_guard guard(makeLock_);
    if (input_) input_->CloseCaptureInputChannel();
}

int AssembledServiceEntry(int argc, char** argv) {
    // Kept until the process ends: the service's detached threads use its modules.
    auto* assembly = new ServiceAssembly();
    return ServiceEntry(argc, argv, assembly->MakeParts(), [assembly](ServiceRuntime& rt) { assembly->Attach(rt); });
}

}  // namespace vantric::service
