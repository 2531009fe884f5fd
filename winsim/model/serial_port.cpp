// winsim: serial ports \\.\COMn over the device tree: the port's device model, its settings
// and its modem's input.
#include <windows.h>

#include "devices_internal.h"
#include "winsim/device.h"
#include "winsim/devices.h"
#include "winsim/serial.h"

#include <algorithm>
#include <cstring>
#include <deque>

namespace winsim {

namespace {

using serial::Ns;
using serial::RxChunk;

// Encodes bytes as two lowercase hex digits each, in memory order, so a whole DCB or COMMTIMEOUTS
// can be kept as a text setting; a byte 0x3A becomes "3a".
std::string Hex(const void* p, size_t n) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        uint8_t b = static_cast<const uint8_t*>(p)[i];
        s += d[b >> 4];
        s += d[b & 15];
    }
    return s;
}

// Reads back what Hex wrote. The length is checked before anything is written, so on a mismatch
// the caller's struct keeps its defaults.
bool Unhex(const std::string& s, void* p, size_t n) {
    if (s.size() != 2 * n) return false;
    auto v = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
    for (size_t i = 0; i < n; ++i)
        static_cast<uint8_t*>(p)[i] = static_cast<uint8_t>(v(s[2 * i]) << 4 | v(s[2 * i + 1]));
    return true;
}

// The settings a port reports before a DCB is saved: 9600 baud, 8 data bits, no parity, one stop
// bit, with DTR and RTS enabled. The memset zeroes every bitfield and padding byte, so the saved
// hex depends only on the settings.
DCB DefaultDcb() {
    DCB d;
    std::memset(&d, 0, sizeof d);
    d.DCBlength = sizeof(DCB);
    d.BaudRate = CBR_9600;
    d.fBinary = 1;
    d.fDtrControl = DTR_CONTROL_ENABLE;
    d.fRtsControl = RTS_CONTROL_ENABLE;
    d.XonLim = 2048;
    d.XoffLim = 512;
    d.ByteSize = 8;
    d.Parity = NOPARITY;
    d.StopBits = ONESTOPBIT;
    d.XonChar = 0x11;
    d.XoffChar = 0x13;
    return d;
}

// What a handle knows of the device it was opened on.
struct PortHandleState {
    // The device node the port resolved to when the handle was opened.
    DWORD devinst = 0;
    // The node's generation at open. Check compares it with the node's current generation, so a
    // handle from before a removal and re-add fails even though devinst matches.
    uint64_t generation = 0;
};

}  // namespace

// One model per port name. It tracks at most one opener through weak pointers. It keeps the
// received input as chunks ordered by due time and lets a blocked Read sleep on rx_event_.
class SerialPortModel : public DeviceModel {
public:
    SerialPortModel(Machine& m, std::wstring name)
        : m_(m), name_(std::move(name)), rx_event_(std::make_shared<Event>(false, false)) {}

    const std::wstring& name() const { return name_; }

    bool Present() override { return DeviceTree(m_).FindPort(name_) != 0; }

    // The checks run in a fixed order: a missing port gives ERROR_FILE_NOT_FOUND, then an injected
    // open error, then any current opener, test hold or stored hold gives ERROR_ACCESS_DENIED. A
    // successful open discards queued input and any partial modem line left from an earlier
    // opener.
    DWORD Open(Process& p, DeviceHandle& h) override {
        DeviceTree tree(m_);
        DWORD dn = tree.FindPort(name_);
        if (!dn) return ERROR_FILE_NOT_FOUND;
        if (DWORD e = SerialPorts(m_).open_error(name_)) return e;
        if (OpenOn(dn) || test_holder_ || SerialPorts(m_).held(name_)) return ERROR_ACCESS_DENIED;
        auto node = tree.Get(dn);
        auto st = std::make_shared<PortHandleState>();
        st->devinst = dn;
        st->generation = node->generation;
        h.state = st;
        // Held weakly, so the model never keeps a handle alive. When the handle is gone, OpenOn
        // reports the port as free.
        opener_ = std::static_pointer_cast<DeviceHandle>(h.shared_from_this());
        opener_pid_ = p.pid;
        opener_state_ = st;
        rx_.clear();
        line_.clear();
        return 0;
    }

    // Only the current opener's close ends the open. Closing a stale handle leaves a newer opener
    // in place.
    void Close(DeviceHandle& h) override {
        if (opener_.lock().get() == &h) {
            opener_.reset();
            opener_state_.reset();
            opener_pid_ = 0;
        }
    }

    // Open on the device now at dn (a handle from before a removal does not count).
    bool OpenOn(DWORD dn) {
        // The port counts as open only if both weak pointers still live and the node is present
        // with the generation seen at open.
        auto h = opener_.lock();
        auto st = opener_state_.lock();
        if (!h || !st || st->devinst != dn) return false;
        auto node = DeviceTree(m_).Get(dn);
        return node && node->present && node->generation == st->generation;
    }
    // Whether the port is open on the device that now carries its name.
    bool Open() { return OpenOn(DeviceTree(m_).FindPort(name_)); }
    DWORD opener_pid() { return Open() ? opener_pid_ : 0; }

    // 0 when the handle's device is still there.
    DWORD Check(DeviceHandle& h) {
        // ERROR_BAD_COMMAND when the node is gone or has been replaced.
        auto st = std::static_pointer_cast<PortHandleState>(h.state);
        if (!st) return ERROR_INVALID_HANDLE;
        auto node = DeviceTree(m_).Get(st->devinst);
        if (!node || !node->present || node->generation != st->generation) return ERROR_BAD_COMMAND;
        return 0;
    }

    // upper_bound keeps rx_ sorted by due time, and chunks with equal times stay in the order they
    // were queued. For example, with chunks at 10 and 20, a new chunk at 20 goes after the
    // existing one. The event is set only when something was added.
    void Queue(const std::vector<RxChunk>& chunks) {
        for (auto& c : chunks) {
            auto at =
                std::upper_bound(rx_.begin(), rx_.end(), c.at, [](uint64_t t, const RxChunk& x) { return t < x.at; });
            rx_.insert(at, c);
        }
        if (!chunks.empty()) rx_event_->Set();
    }

    // Lets a blocked Read run Check again, for example after the device is removed.
    void Wake() { rx_event_->Set(); }

    // The written bytes go to serial::ModemInput, with line_ carrying a partial line between
    // calls. The chunks it returns are queued as input for later reads. On success every byte
    // counts as written.
    DWORD Write(DeviceHandle& h, const void* buf, DWORD n, DWORD* put) override {
        *put = 0;
        if (DWORD e = Check(h)) return e;
        if (DWORD e = SerialPorts(m_).write_error(name_)) return e;
        if (!buf && n) return ERROR_NOACCESS;
        std::string bytes(static_cast<const char*>(buf), n);
        Queue(serial::ModemInput(m_, name_, &line_, bytes, m_.NowMs()));
        *put = n;
        return 0;
    }

    // Copies due input until n bytes are read or a COMMTIMEOUTS deadline passes, then returns 0
    // with the partial count in *got.
    DWORD Read(DeviceHandle& h, void* buf, DWORD n, DWORD* got) override {
        *got = 0;
        if (DWORD e = Check(h)) return e;
        if (DWORD e = SerialPorts(m_).read_error(name_)) return e;
        if (n == 0) return 0;
        if (!buf) return ERROR_NOACCESS;
        COMMTIMEOUTS t = SerialPorts(m_).timeouts(name_);
        uint64_t start = m_.NowMs();
        const uint64_t kNever = UINT64_MAX;
        uint64_t total = kNever;
        uint64_t interval = 0;  // 0: none
        bool immediate = false;
        // Interval MAXDWORD with both total fields 0 means: take what is already due and return at
        // once.
        if (t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == 0 && t.ReadTotalTimeoutConstant == 0) {
            immediate = true;
        } else if (t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == MAXDWORD &&
                   t.ReadTotalTimeoutConstant > 0 && t.ReadTotalTimeoutConstant < MAXDWORD) {
            // Return as soon as anything is there.
            total = start + t.ReadTotalTimeoutConstant;
            interval = 1;  // stands for "after the first byte"
        } else {
            // The total deadline is multiplier × n + constant. With multiplier 10, n 5 and
            // constant 100, it is start + 150. If both are 0 there is no total deadline. With the
            // all-zero timeouts of an unconfigured port, a read waits until n bytes arrive.
            if (t.ReadTotalTimeoutMultiplier || t.ReadTotalTimeoutConstant)
                total = start + static_cast<uint64_t>(t.ReadTotalTimeoutMultiplier) * n + t.ReadTotalTimeoutConstant;
            // The interval timeout applies only after the first byte and is measured from that
            // byte's due time.
            if (t.ReadIntervalTimeout && t.ReadIntervalTimeout != MAXDWORD) interval = t.ReadIntervalTimeout;
        }
        // Set only by the "return as soon as anything is there" case, where interval is a marker
        // rather than a duration.
        bool first_only = interval == 1 && t.ReadIntervalTimeout == MAXDWORD;
        char* out = static_cast<char*>(buf);
        uint64_t last_byte = 0;
        for (;;) {
            uint64_t now = m_.NowMs();
            // Takes only chunks whose time has come. A chunk that does not fit stays at the front
            // with its remaining bytes.
            while (*got < n && !rx_.empty() && rx_.front().at <= now) {
                RxChunk& c = rx_.front();
                size_t k = std::min<size_t>(c.bytes.size(), n - *got);
                std::memcpy(out + *got, c.bytes.data(), k);
                *got += static_cast<DWORD>(k);
                // The interval is measured from the chunk's scheduled time, not from when the read
                // noticed it.
                last_byte = c.at;
                c.bytes.erase(0, k);
                if (c.bytes.empty()) rx_.pop_front();
            }
            if (*got == n || immediate) return 0;
            if (first_only && *got > 0) return 0;
            uint64_t deadline = total;
            // With an interval of 50 and a last byte due at 1000, the read ends at 1050 or at the
            // total deadline, whichever comes first.
            if (interval && !first_only && *got > 0) deadline = std::min(deadline, last_byte + interval);
            if (now >= deadline) return 0;
            uint64_t wake = deadline;
            if (!rx_.empty()) wake = std::min(wake, rx_.front().at);
            // Sleeps until the deadline or the next chunk's due time. With neither, it sleeps
            // INFINITE. The clamp keeps a finite wait from becoming INFINITE.
            DWORD ms = wake == kNever ? INFINITE : static_cast<DWORD>(std::min<uint64_t>(wake - now, 0xFFFFFFFEull));
            // Queue, Wake and Purge set this event.
            WaitOn({rx_event_}, false, ms);
            // Checked after every wake, so a port removed mid-read ends the read with an error.
            if (DWORD e = Check(h)) return e;
        }
    }

    // PURGE_RXCLEAR drops only chunks already due, so replies scheduled for later still arrive.
    // The abort flags only wake a blocked reader, which then recomputes its deadline.
    void Purge(DWORD flags) {
        if (flags & PURGE_RXCLEAR) {
            uint64_t now = m_.NowMs();
            while (!rx_.empty() && rx_.front().at <= now) rx_.pop_front();
        }
        if (flags & (PURGE_RXABORT | PURGE_TXABORT)) rx_event_->Set();
    }

    // True while a HoldAsOtherProcess hold lives. Open then fails with ERROR_ACCESS_DENIED and the
    // in-use check keeps the device.
    bool test_holder_ = false;

private:
    Machine& m_;
    std::wstring name_;
    std::weak_ptr<DeviceHandle> opener_;
    std::weak_ptr<PortHandleState> opener_state_;
    DWORD opener_pid_ = 0;
    std::deque<RxChunk> rx_;
    std::string line_;
    std::shared_ptr<Event> rx_event_;
};

namespace {

// The highest COM number SerialPortDevice accepts.
constexpr int kMaxPort = 256;

std::shared_ptr<SerialPortModel> PortModel(Machine& m, const std::wstring& port) {
    return m.Device<SerialPortModel>(port);
}

// The port model behind a handle, or the error for the call.
SerialPortModel* PortOf(HANDLE h, std::shared_ptr<DeviceHandle>* dh, DWORD* err) {
    *dh = CurrentProcess().LookupAs<DeviceHandle>(h);
    // Errors come in order: an unknown handle, a handle that is not a serial port, then a port
    // whose device is gone.
    if (!*dh) {
        *err = ERROR_INVALID_HANDLE;
        return nullptr;
    }
    auto* port = dynamic_cast<SerialPortModel*>((*dh)->model.get());
    if (!port) {
        *err = ERROR_INVALID_FUNCTION;
        return nullptr;
    }
    if (DWORD e = port->Check(**dh)) {
        *err = e;
        return nullptr;
    }
    return port;
}

}  // namespace

namespace serial {

// Sets up the modem log table and hooks the port models into device in-use checks and removal.
void Init(Machine& m) {
    m.store().Exec(
        "CREATE TABLE IF NOT EXISTS modem_log (seq INTEGER PRIMARY KEY AUTOINCREMENT, time_ms INTEGER, "
        "port TEXT, line TEXT, reply TEXT)");
    // The ports' models COM1 to COM256 are made on first use (internal::SerialPortDevice).
    DeviceTree tree(m);
    Machine* mp = &m;
    // An open or held port keeps its device in.
    tree.AddInUseCheck([mp](DWORD dn) {
        DeviceTree t(*mp);
        std::wstring port = t.PortName(dn);
        // PortName is empty for a node that carries no port.
        if (port.empty()) return false;
        auto model = PortModel(*mp, port);
        if (!model) return false;
        return model->OpenOn(dn) || model->test_holder_ || SerialPorts(*mp).held(port);
    });
    // A reader blocked on a port that goes away returns at once.
    tree.AddListener([mp](const DeviceChange& c) {
        if (c.kind != DeviceChangeKind::Removal || c.port_name.empty()) return;
        // A wake is sent only when a current thread exists.
        if (auto model = PortModel(*mp, c.port_name); model && CurrentThreadOrNull()) model->Wake();
    });
}

// Clears only the modem log. Saved settings, holds and injected errors stay in the store.
void Reset(Machine& m) { m.store().ClearLog("modem_log"); }

DWORD PortOfHandle(HANDLE h, std::wstring* port) {
    std::shared_ptr<DeviceHandle> dh;
    DWORD err = 0;
    SerialPortModel* model = PortOf(h, &dh, &err);
    if (!model) return err;
    *port = model->name();
    return 0;
}

// Stores the raw struct bytes as hex. SerialPorts::dcb reads them back.
void SaveDcb(Machine& m, const std::wstring& port, const DCB& d) {
    m.store().SetText(Ns(port), "dcb", Hex(&d, sizeof d));
}

void SaveTimeouts(Machine& m, const std::wstring& port, const COMMTIMEOUTS& t) {
    m.store().SetText(Ns(port), "timeouts", Hex(&t, sizeof t));
}

// The purge count and last flags are recorded even when no model exists for the name.
void Purge(Machine& m, const std::wstring& port, DWORD flags) {
    Store& st = m.store();
    std::string ns = Ns(port);
    st.SetInt(ns, "purges", st.GetInt(ns, "purges", 0) + 1);
    st.SetInt(ns, "purge_flags", flags);
    if (auto model = PortModel(m, port)) model->Purge(flags);
}

}  // namespace serial

// ---------------------------------------------------------------------------------------
// SerialPorts: the port side

bool SerialPorts::IsOpen(const std::wstring& port) {
    auto model = PortModel(m_, port);
    return model && model->Open();
}

DWORD SerialPorts::OpenerPid(const std::wstring& port) {
    auto model = PortModel(m_, port);
    return model ? model->opener_pid() : 0;
}

// Starts a real process and marks the model held. Destroying the returned Hold clears the mark and
// terminates that process.
std::unique_ptr<SerialPorts::Hold> SerialPorts::HoldAsOtherProcess(const std::wstring& port) {
    auto model = PortModel(m_, port);
    if (!model) throw std::invalid_argument("winsim serial: no port " + Utf8(port));
    ProcessOptions o;
    o.image = L"C:\\Program Files\\Other\\porthold.exe";
    auto p = m_.CreateProcess(o);
    model->test_holder_ = true;
    return std::unique_ptr<Hold>(new Hold(m_, port, p->pid));
}

SerialPorts::Hold::~Hold() {
    if (auto model = PortModel(m_, port_)) model->test_holder_ = false;
    if (auto p = m_.FindProcess(pid_)) m_.TerminateProcess(*p, 0);
}

// A stored hold, separate from test_holder_. Clearing it deletes the setting rather than storing
// 0.
bool SerialPorts::held(const std::wstring& port) { return m_.store().GetInt(Ns(port), "hold", 0) != 0; }
void SerialPorts::set_held(const std::wstring& port, bool on) {
    if (on)
        m_.store().SetInt(Ns(port), "hold", 1);
    else
        m_.store().DeleteSetting(Ns(port), "hold");
}

// Returns the defaults unless saved text of the right length is found.
DCB SerialPorts::dcb(const std::wstring& port) {
    DCB d = DefaultDcb();
    if (auto t = m_.store().GetText(Ns(port), "dcb")) Unhex(*t, &d, sizeof d);
    return d;
}

// All zero when nothing is saved, which Read treats as no timeouts.
COMMTIMEOUTS SerialPorts::timeouts(const std::wstring& port) {
    COMMTIMEOUTS t{};
    if (auto s = m_.store().GetText(Ns(port), "timeouts")) Unhex(*s, &t, sizeof t);
    return t;
}

DWORD SerialPorts::purge_count(const std::wstring& port) {
    return static_cast<DWORD>(m_.store().GetInt(Ns(port), "purges", 0));
}
DWORD SerialPorts::last_purge_flags(const std::wstring& port) {
    return static_cast<DWORD>(m_.store().GetInt(Ns(port), "purge_flags", 0));
}
// Injected errors: 0 means none. Open, Write and Read consult them before doing their work.
void SerialPorts::set_open_error(const std::wstring& port, DWORD err) {
    m_.store().SetInt(Ns(port), "open_error", err);
}
DWORD SerialPorts::open_error(const std::wstring& port) {
    return static_cast<DWORD>(m_.store().GetInt(Ns(port), "open_error", 0));
}
void SerialPorts::set_write_error(const std::wstring& port, DWORD err) {
    m_.store().SetInt(Ns(port), "write_error", err);
}
void SerialPorts::set_read_error(const std::wstring& port, DWORD err) {
    m_.store().SetInt(Ns(port), "read_error", err);
}
DWORD SerialPorts::write_error(const std::wstring& port) {
    return static_cast<DWORD>(m_.store().GetInt(Ns(port), "write_error", 0));
}
DWORD SerialPorts::read_error(const std::wstring& port) {
    return static_cast<DWORD>(m_.store().GetInt(Ns(port), "read_error", 0));
}

// The bytes become due delay_ms after now. Nothing happens for a name that gives no model.
void SerialPorts::Send(const std::wstring& port, const std::string& bytes, DWORD delay_ms) {
    if (auto model = PortModel(m_, port)) model->Queue({RxChunk{m_.NowMs() + delay_ms, bytes}});
}

namespace internal {

// Accepts COM1 to COM256: 4 to 6 characters with no leading zero. "COM01" fails the name[3] test,
// and "COM257" parses to 257, which is above kMaxPort, so both give null.
std::shared_ptr<DeviceModel> SerialPortDevice(Machine& m, const std::wstring& name) {
    if (name.size() < 4 || name.size() > 6 || name.compare(0, 3, L"COM") != 0 || name[3] == L'0') return nullptr;
    int n = 0;
    for (size_t i = 3; i < name.size(); ++i) {
        if (name[i] < L'0' || name[i] > L'9') return nullptr;
        n = n * 10 + (name[i] - L'0');
    }
    if (n > kMaxPort) return nullptr;
    return std::make_shared<SerialPortModel>(m, name);
}

}  // namespace internal

}  // namespace winsim
