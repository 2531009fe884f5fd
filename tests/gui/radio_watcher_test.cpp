// The Mobile Broadband radio watcher: when the module comes up with its radio off though the
// wireless switch is on, RF off and a new decision 500 ms later, at most three times 4000 ms
// apart; nothing for a radio on, a switch off or a failing query; the version gate (a
// version reported as x.0 starts nothing); the sink withdrawn at the end; a stop during a
// pass.
#include "gui_fixture.h"

#include "winsim/mbn.h"
#include "winsim/osinfo.h"

#include <memory>
#include <ostream>
#include <string>
#include <utility>

namespace {

using winsim::mbn::Call;
using winsim::mbn::kTabletInterfaceId;

// Fixture for the watcher tests. It opens the frame with the refresh setting on, changes the
// tablet interface's hardware radio, and brings the module up while timing each control code the
// frame records.
class Watcher : public GuiTest {
protected:
    // A new Service is built from machine() on every call, so one helper can read through one
    // instance and write through another.
    winsim::mbn::Service mbn() { return winsim::mbn::Service(machine()); }
    // EnableRFRefresh must be 1 before Open: the Gate table's RefreshOff case, with 0, starts no
    // watcher.
    RecordingFrame& OpenWatching() {
        SetProduct(L"EnableRFRefresh", 1);
        return Open();
    }
    // Read-modify-write of the interface record: only hardware_radio changes and the other fields
    // are written back as read. The dereference assumes kTabletInterfaceId already exists.
    void SetHardwareRadio(MBN_RADIO r) {
        auto iface = *mbn().Interface(kTabletInterfaceId);
        iface.hardware_radio = r;
        mbn().SetInterface(iface);
    }
    // The module comes up; returns (ms after it, code) of each control for ms.
    std::vector<std::pair<DWORD, DWORD>> ComeUp(DWORD ms) {
        // Clearing first makes the indexes in seen start at the come-up, not at Open.
        frame_->codes.clear();
        DWORD start = GetTickCount();
        EXPECT_TRUE(mbn().NotifyCapabilityAvailable(kTabletInterfaceId));
        std::vector<std::pair<DWORD, DWORD>> seen;
        // The loop pumps in 100 ms steps and stamps each new code with its elapsed time rounded
        // down to a multiple of 100. A code seen at 1530 ms is listed as 1500, so the tables can
        // give exact multiples of 500.
        for (DWORD t = 0; t < ms; t += 100) {
            Pump(100);
            for (size_t i = seen.size(); i < frame_->codes.size(); ++i)
                seen.push_back({(GetTickCount() - start) / 100 * 100, frame_->codes[i]});
        }
        return seen;
    }
};

// Expected results: queries is the number of HardwareRadioState calls during the come-up only, and
// controls is the (ms, code) list returned by ComeUp.
struct RadioCase {
    const char* name;
    MBN_RADIO hardware;
    DWORD hci_status;
    bool query_fails;
    int queries;
    std::vector<std::pair<DWORD, DWORD>> controls;
};
// gtest prints only the case name on a failure, not the whole struct.
void PrintTo(const RadioCase& c, std::ostream* os) { *os << c.name; }
class Radio : public Watcher, public ::testing::WithParamInterface<RadioCase> {};

TEST_P(Radio, RefreshOnlyForARadioOffWithTheSwitchOn) {
    const auto& c = GetParam();
    hci().set_status(c.hci_status);
    SetHardwareRadio(c.hardware);
    if (c.query_fails) mbn().InjectFailure(L"", Call::HardwareRadioState, E_FAIL);
    auto& f = OpenWatching();
    // This is an ASSERT so that a watcher that never started stops the case here, before the
    // counts can be misleading.
    ASSERT_TRUE(f.GetMBApi().IsWatching());
    // Queries made during Open are excluded by taking the count before the come-up.
    int before = mbn().CallCount(Call::HardwareRadioState);
    EXPECT_EQ(c.controls, ComeUp(14000));
    EXPECT_EQ(c.queries, mbn().CallCount(Call::HardwareRadioState) - before);
}

// Traced: RF off (129) at 1000, the new decision (128) at 1500, the next 129 at 5500, which is
// 4000 after 1500. The same pair follows at 10000/10500, all within ComeUp's 14000 ms.
const std::vector<std::pair<DWORD, DWORD>> kThreeRefreshes = {{1000, 129}, {1500, 128},  {5500, 129},
                                                              {6000, 128}, {10000, 129}, {10500, 128}};

// Only status 0x2001 with the radio off gives controls; 0x2000 and 0x0001 each give one query and
// nothing more. QueryFails still makes three queries but no control.
INSTANTIATE_TEST_SUITE_P(Table, Radio,
                         ::testing::Values(RadioCase{"OffWithSwitchOn", MBN_RADIO_OFF, 0x2001, false, 3,
                                                     kThreeRefreshes},
                                           RadioCase{"On", MBN_RADIO_ON, 0x2001, false, 1, {}},
                                           RadioCase{"SwitchOff", MBN_RADIO_OFF, 0x2000, false, 1, {}},
                                           RadioCase{"Bit13Clear", MBN_RADIO_OFF, 0x0001, false, 1, {}},
                                           RadioCase{"QueryFails", MBN_RADIO_OFF, 0x2001, true, 3, {}}),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(Watcher, RadioBackOnEndsTheRefreshes) {
    hci().set_status(0x2001);
    SetHardwareRadio(MBN_RADIO_OFF);
    OpenWatching();
    // 2000 ms covers only the first pass. The radio is then turned on, and 10000 ms of silence
    // shows the later passes query again and stop.
    auto first = ComeUp(2000);
    EXPECT_EQ((std::vector<std::pair<DWORD, DWORD>>{{1000, 129}, {1500, 128}}), first);
    SetHardwareRadio(MBN_RADIO_ON);
    frame_->codes.clear();
    Pump(10000);
    EXPECT_TRUE(frame_->codes.empty());
}

TEST_F(Watcher, StopDuringAPassEndsAtOnceAndWithdrawsTheSink) {
    hci().set_status(0x2001);
    SetHardwareRadio(MBN_RADIO_OFF);
    OpenWatching();
    EXPECT_EQ(1, mbn().InterfaceEventSinks());
    // At this point the watcher waits 4000 ms between passes. Close must still return within 500
    // ms, so that wait has to end early.
    ComeUp(2000);  // the watcher now waits before its second pass
    DWORD start = GetTickCount();
    Close();
    EXPECT_GT(500u, GetTickCount() - start);
    // The interface event sink counts 1 while watching and 0 after Close.
    EXPECT_EQ(0, mbn().InterfaceEventSinks());
}

// registered sets whether the Mobile Broadband class is registered, enable is the EnableRFRefresh
// value, and watching is the expected outcome.
struct GateCase {
    const char* name;
    DWORD major, minor;
    DWORD enable;
    bool registered;
    bool watching;
    bool names_windows10 = false;  // the program's manifest names Windows 10: it sees 10.0
};
void PrintTo(const GateCase& c, std::ostream* os) { *os << c.name; }
class Gate : public Watcher, public ::testing::WithParamInterface<GateCase> {};

TEST_P(Gate, WatcherStartsOnlyWhereItCan) {
    const auto& c = GetParam();
    winsim::os::Version v;
    v.major = c.major;
    v.minor = c.minor;
    // The version is set before Open, where the gate is checked.
    winsim::os::SetVersion(machine(), v);
    // The resource table is copied and only its manifest is replaced, then attached to the
    // process. Windows10 and Windows10SeenAsTenZero set the same 10.0 and differ only in this
    // manifest.
    if (c.names_windows10) {
        auto table = std::make_shared<winsim::ResourceTable>(*RvqxCtrlTestResources());
        table->manifest =
            "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">"
            "<compatibility xmlns=\"urn:schemas-microsoft-com:compatibility.v1\"><application>"
            "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/></application></compatibility>"
            "</assembly>";
        winsim::resources::Attach(process(), table);
    }
    mbn().SetClassRegistered(c.registered);
    SetProduct(L"EnableRFRefresh", c.enable);
    auto& f = Open();
    // IsWatching returns a BOOL, so it is compared against FALSE to get a bool.
    EXPECT_EQ(c.watching, f.GetMBApi().IsWatching() != FALSE);
    EXPECT_EQ(c.watching ? 1 : 0, mbn().InterfaceEventSinks());
}

// Watching starts only for 6.1 and for 10.0 without the manifest, and needs both a registered
// class and an enable value of 1.
INSTANTIATE_TEST_SUITE_P(Table, Gate,
                         ::testing::Values(GateCase{"Windows7", 6, 1, 1, true, true},
                                           GateCase{"Windows10", 10, 0, 1, true, true},
                                           GateCase{"Windows10SeenAsTenZero", 10, 0, 1, true, false, true},
                                           GateCase{"Vista", 6, 0, 1, true, false},
                                           GateCase{"XP", 5, 1, 1, true, false},
                                           GateCase{"RefreshOff", 6, 1, 0, true, false},
                                           GateCase{"NoMobileBroadband", 6, 1, 1, false, false}),
                         [](const auto& i) { return std::string(i.param.name); });

}  // namespace
