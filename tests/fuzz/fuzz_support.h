// What the fuzz targets share: one simulated machine with a process of the setup program's
// image on the running thread, and the input as a file of that machine; or a machine
// restored from its snapshot before each input.
#pragma once

#include <windows.h>

#include "winsim/files.h"
#include "winsim/machine.h"

#include <functional>
#include <memory>
#include <string>

namespace fuzz {

constexpr const wchar_t* kFolder = L"C:\\Program Files\\Quarven\\Setup";

class Sim {
public:
    explicit Sim(const std::wstring& image = L"C:\\Program Files\\Quarven\\Setup\\Setup.exe")
        : machine_(winsim::Machine::CreateInMemory("bare")) {
        winsim::files::CreateFolders(*machine_, kFolder);
        winsim::ProcessOptions o;
        o.image = image;
        scope_ = std::make_unique<winsim::ProcessScope>(*machine_, o);
    }
    winsim::Machine& machine() { return *machine_; }
    void Put(const std::wstring& path, const uint8_t* data, size_t size) {
        winsim::files::WriteBytes(*machine_, path, std::string(reinterpret_cast<const char*>(data), size));
    }

private:
    std::unique_ptr<winsim::Machine> machine_;
    std::unique_ptr<winsim::ProcessScope> scope_;
};

// A machine made once, set up by the caller and snapshotted; Restore gives it back as it
// was then. Restored once made, and again after each input: what an input leaves is freed
// within that input, so libFuzzer does not run it again to look for a leak.
class Snapshotted {
public:
    Snapshotted(const std::string& profile, const std::function<void(winsim::Machine&)>& setup)
        : machine_(winsim::Machine::CreateInMemory(profile)) {
        setup(*machine_);
        snapshot_ = machine_->Snapshot();
        Restore();
    }
    winsim::Machine& machine() { return *machine_; }
    winsim::Machine& Restore() {
        machine_->Restore(*snapshot_);
        return *machine_;
    }
    // Restores the machine when it goes out of scope.
    struct RestoreAfter {
        Snapshotted& s;
        ~RestoreAfter() { s.Restore(); }
    };

private:
    std::unique_ptr<winsim::Machine> machine_;
    std::shared_ptr<const winsim::MachineSnapshot> snapshot_;
};

// The bytes as UTF-16LE text (an odd last byte dropped).
inline std::wstring Utf16(const uint8_t* data, size_t size) {
    std::wstring s;
    for (size_t i = 0; i + 1 < size; i += 2) s += static_cast<wchar_t>(data[i] | (data[i + 1] << 8));
    return s;
}

}  // namespace fuzz
