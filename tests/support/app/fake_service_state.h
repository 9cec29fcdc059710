// What a fake service keeps between requests, served through FakeService: the settings
// record and user folders (GetSettings, SetSettings, GetUserFolders, SetUserFolders) and the
// emulator list (ListEmulators, SaveEmulator, DeleteEmulator) as the service handles them.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "common/settings/emulator_record.h"
#include "common/settings/settings_record.h"
#include "tests/support/pipe/fake_programs.h"

namespace vantric::test {

class FakeServiceState {
public:
    FakeServiceState();
    // Installs the responders on `fake`; this state must outlive its requests.
    void Serve(FakeService& fake);

    SettingsRecord Settings() const;
    void SetSettings(const SettingsRecord& record);
    std::vector<Emulator> Emulators() const;
    void SetEmulators(std::vector<Emulator> list);
    // New emulators go to the front of the list instead of its end, as a store that lists
    // its keys by name may place them.
    void PlaceNewEmulatorsFirst() { newFirst_ = true; }

private:
    mutable std::mutex lock_;
    SettingsRecord settings_;
    std::vector<Emulator> emulators_;
    bool newFirst_ = false;
    int nextKey_ = 1;
};

}  // namespace vantric::test
