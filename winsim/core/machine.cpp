// winsim: the machine object, its processes, sessions, names and profiles.
#include "winsim/machine.h"

#include "internal.h"
#include "winsim/device.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace winsim {

namespace {
// Host threads may stay parked inside the scheduler of a machine that is gone; the
// scheduler is then kept alive here for them.
std::vector<Scheduler*>& Graveyard() {
    // The vector is made with new and never deleted, so it outlives static destruction, and a
    // scheduler pushed here is never freed while host threads may still be parked in it.
    static auto* v = new std::vector<Scheduler*>();
    return *v;
}

// The only profile names ApplyProfile accepts; Profiles lists them in this order.
const char* kProfiles[] = {"bare", "tablet"};

// Worked example for 1970-01-01: y becomes 1969, era 4, yoe 369, doy 306, doe 135080, and 4 *
// 146097 + 135080 - 719468 = 0.
int64_t DaysFromCivil(int y, unsigned m, unsigned d) {
    // Days since 1970-01-01 of a proleptic Gregorian date.
    y -= m <= 2;
    // Years are grouped in 400-year eras of 146097 days. Subtracting 399 first makes the division
    // round down for negative years.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Counts the day of the year from March 1, so a leap day falls last. March 1 gives (0 + 2) / 5
    // = 0, and January 1 (m = 1, so +9) gives 1532 / 5 = 306.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the day count from year 0's March 1 to 1970-01-01 in this scheme, so that date
    // comes out as day 0.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The milliseconds in the 11644473600 seconds between 1601-01-01 and 1970-01-01, which move a
// Unix-based day count onto the FILETIME epoch.
constexpr int64_t kMs1601To1970 = 11644473600000LL;
}  // namespace

std::unique_ptr<Machine> Machine::CreateInMemory(const std::string& profile) {
    // Its drive C: is a temporary folder of the host: under $TMPDIR when set (a memory file
    // system there spares every file write its trip to a disk), else under /tmp.
    const char* tmp = std::getenv("TMPDIR");
    // mkdtemp replaces the X's in place, so tmpl then holds the real folder, which becomes the
    // machine's folder. A failure throws before any Machine exists.
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/winsim-XXXXXX";
    if (!mkdtemp(&tmpl[0])) throw std::runtime_error("winsim: cannot create a temporary folder in " + tmpl);
    std::unique_ptr<Machine> m(new Machine(tmpl, true));
    // Unlike Open, the store gets no file, and the boot time is fixed rather than taken from the
    // host, so every in-memory machine starts from the same clock.
    m->store_ = std::make_unique<Store>(":memory:");
    m->SetBootLocalTime(2026, 1, 5, 12, 0, 0, 0);
    // Init must come before ApplyProfile: the profile steps write into the schemas and
    // registrations that Init sets up. An in-memory machine is always fresh, so it always gets the
    // profile.
    m->Init();
    m->ApplyProfile(profile);
    return m;
}

std::unique_ptr<Machine> Machine::Open(const std::string& folder, const std::string& profile) {
    // Freshness is decided before the folder is made or the store is opened. A folder without
    // machine.db gets the profile and its name recorded once. A reopened folder keeps its state,
    // and the profile argument is then unused.
    bool fresh = !fs::exists(fs::path(folder) / "machine.db");
    fs::create_directories(folder);
    std::unique_ptr<Machine> m(new Machine(folder, false));
    m->store_ = std::make_unique<Store>((fs::path(folder) / "machine.db").string());
    // The clock of a machine opened from a folder starts at the host's local time.
    timespec ts{};
    // The wall time comes from CLOCK_REALTIME via localtime_r. tm_year counts from 1900 and tm_mon
    // from 0, hence the shifts. The milliseconds come from the nanoseconds.
    clock_gettime(CLOCK_REALTIME, &ts);
    std::tm lt{};
    localtime_r(&ts.tv_sec, &lt);
    m->SetBootLocalTime(lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec,
                        static_cast<int>(ts.tv_nsec / 1000000));
    m->Init();
    if (fresh) {
        m->ApplyProfile(profile);
        m->store().SetText("machine", "profile", profile);
    }
    return m;
}

std::string Machine::DefaultFolder() {
    // A non-empty WINSIM_MACHINE wins. Otherwise the folder is $HOME/.winsim/machine, with /tmp
    // standing in when HOME is unset or empty.
    if (const char* e = std::getenv("WINSIM_MACHINE"); e && *e) return e;
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/.winsim/machine";
}

std::vector<std::string> Machine::Profiles() { return {std::begin(kProfiles), std::end(kProfiles)}; }

// Drive C: is always the drive_c folder inside the machine's folder. Sessions 0 (SYSTEM) and 1
// (the user) are made here, so CreateProcess finds them on a new machine.
Machine::Machine(const std::string& folder, bool in_memory)
    : folder_(folder),
      drive_c_((fs::path(folder) / "drive_c").string()),
      in_memory_(in_memory),
      sched_(new Scheduler(*this)) {
    sessions_[0] = Session{0, L"SYSTEM", L"S-1-5-18"};
    sessions_[1] = Session{1, L"User", L"S-1-5-21-3623811015-3361044348-30300820-1001"};
}

Machine::~Machine() {
    // The scheduler and processes go first; only then is an in-memory machine's folder removed.
    // Errors from that removal are swallowed through the error_code.
    DropLiveState();
    if (in_memory_) {
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }
}

void Machine::DropLiveState() {
    // Shutdown returns the number of host threads still parked in the scheduler. Only with none is
    // it deleted; otherwise it moves to Graveyard, so those threads keep a live object.
    size_t parked = sched_->Shutdown();
    if (parked == 0) {
        delete sched_;
    } else {
        Graveyard().push_back(sched_);
    }
    sched_ = nullptr;
    {
        // processes_, names_ and devices_ are guarded by mu_, while ext_ has its own ext_mu_. The
        // store is dropped last.
        std::lock_guard<std::recursive_mutex> g(mu_);
        processes_.clear();
        names_.clear();
        devices_.clear();
    }
    {
        std::lock_guard<std::recursive_mutex> g(ext_mu_);
        ext_.clear();
    }
    store_.reset();
}

void Machine::Init() {
    // drive_c must exist before the subsystems register. Broadcasts and session notifications come
    // last, after the models they reach. Restore runs this whole sequence again.
    fs::create_directories(fs::path(folder_) / "drive_c");
    internal::InitRegistry(*this);
    internal::InitFiles(*this);
    internal::InitDrivers(*this);
    internal::InitModules(*this);
    internal::InitDriverStore(*this);
    internal::InitWmi(*this);
    internal::InitMbn(*this);
    internal::InitSetupDlg(*this);
    internal::InitSystemPrograms(*this);
    internal::InitDifx(*this);
    internal::InitBroadcasts(*this);
    internal::InitSessionNotifications(*this);
}

void Machine::ApplyProfile(const std::string& profile) {
    bool known = false;
    // The name is checked before any step runs, so an unknown profile throws with the machine
    // unchanged. The steps' order matters: system program images need the folders from
    // ProfileFiles, and ProfileNetwork needs the device tree from ProfileDrivers.
    for (const char* p : kProfiles) known = known || profile == p;
    if (!known) throw std::runtime_error("winsim: unknown machine profile '" + profile + "'");
    internal::ProfileRegistry(*this, profile);
    internal::ProfileFiles(*this, profile);
    internal::ProfileDrivers(*this, profile);
    internal::ProfileWmi(*this, profile);
    internal::ProfileSmbios(*this, profile);
    internal::ProfileMbn(*this, profile);
    internal::ProfileSystemPrograms(*this);
    internal::ProfileNetwork(*this, profile);
}

void Machine::Reset(const std::string& profile) {
    // Subsystems are erased in the reverse of Init's order. Then the settings table is cleared,
    // the profile reapplied and its name recorded, as Open does for a fresh folder.
    internal::ResetMbn(*this);
    internal::ResetWmi(*this);
    internal::ResetMsgBox(*this);
    internal::ResetDrivers(*this);
    internal::ResetFiles(*this);
    internal::ResetRegistry(*this);
    store().Exec("DELETE FROM settings");
    ApplyProfile(profile);
    store().SetText("machine", "profile", profile);
}

// ---------------------------------------------------------------------------------------
// Snapshots

struct MachineSnapshot {
    // One folder or regular file of drive C:, with the permission bits and last-write time that
    // RestoreDrive puts back.
    struct Entry {
        std::string path;  // below drive_c
        bool folder = false;
        std::string bytes;
        mode_t mode = 0;
        timespec written{};
    };
    // The store's Image, which Restore turns back into a store through Store::FromImage.
    std::string store;
    // Filled by a recursive directory walk, so parents come first. RestoreDrive relies on this to
    // create folders before their contents and to set times in reverse.
    std::vector<Entry> drive_c;  // each folder before what it holds
    uint64_t now_ms = 0;
    ClockMode clock_mode = ClockMode::Virtual;
    double clock_speed = 1.0;
    uint64_t tick_start_ms = 0;
    int64_t boot_local_ms = 0;
    int tz_bias_minutes = 0;
    DWORD active_console_session = 1;
    std::map<DWORD, Session> sessions;
    std::vector<DebugLine> debug;
    // Restoring these makes the restored machine hand out the same process and thread ids it would
    // have after the snapshot.
    DWORD next_pid = 0, next_tid = 0;

    // Drive C: as the last restore from the snapshot left it in the folder seen_root: the
    // inode and status-change time of each entry and, last, of the folder itself. An entry
    // whose pair is unchanged was not touched since (the status-change time moves with every
    // change of a file's bytes or times and of a folder's list, and cannot be set), so a
    // restore only looks into what changed.
    struct Seen {
        ino_t inode = 0;
        timespec changed{};
        // False when the entry changed in the same tick of the file system's clock as it was
        // seen: a later change in that tick could leave the time as it is.
        bool settled = false;
    };
    // These fields are mutable because a snapshot is shared as const. seen_mu serialises restores
    // from one snapshot. seen has one slot per entry plus a last one for the root.
    mutable std::mutex seen_mu;
    mutable std::string seen_root;
    mutable std::vector<Seen> seen;
    // Made at the first restore: the host path of each entry and of the folder in seen_root,
    // and the entries by path.
    mutable std::vector<std::string> host_paths;
    // Points into drive_c, so it stays valid only while that vector is left as it is.
    mutable std::map<std::string, const Entry*> by_path;
};

namespace {

using Entry = MachineSnapshot::Entry;

// The path of an entry found below root, relative to it.
std::string Below(const fs::path& root, const fs::path& entry) {
    return entry.string().substr(root.string().size() + 1);
}

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

std::string ReadHostFile(const fs::path& p, size_t size) {
    std::string bytes(size, '\0');
    int fd = open(p.c_str(), O_RDONLY | O_CLOEXEC);
    size_t done = 0;
    // Reads exactly size bytes. A failed open, or a short read because the file shrank, throws
    // rather than returning partial bytes.
    while (fd >= 0 && done < size) {
        ssize_t n = read(fd, &bytes[done], size - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    if (fd >= 0) close(fd);
    if (done != size) throw std::runtime_error("winsim: cannot read " + p.string());
    return bytes;
}

void WriteHostFile(const fs::path& p, const std::string& bytes, mode_t mode) {
    // The mode only applies when the file is created and is filtered by the umask, which
    // RestoreEntry's chmod makes up for. Empty bytes just truncate.
    int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    bool ok = fd >= 0;
    for (size_t done = 0; ok && done < bytes.size();) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        ok = n > 0;
        done += ok ? static_cast<size_t>(n) : 0;
    }
    if (fd >= 0) close(fd);
    if (!ok) throw std::runtime_error("winsim: cannot write " + p.string());
}

bool SameKind(const struct stat& st, const Entry& e) { return e.folder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode); }

void RemoveHostEntry(const fs::path& p) {
    std::error_code ec;
    fs::remove_all(p, ec);
    if (ec) throw std::runtime_error("winsim: cannot remove " + p.string() + ": " + ec.message());
}

// Removes what folder dir holds beyond the entries wanted there.
void Prune(const fs::path& root, const fs::path& dir, const std::map<std::string, const Entry*>& wanted) {
    // Children are compared by their root-relative path with the wanted map. The extras are
    // collected first and removed after the walk, so removal does not disturb the iterator.
    std::error_code ec;
    std::vector<fs::path> extra;
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        if (!wanted.count(Below(root, it->path()))) extra.push_back(it->path());
    if (ec) throw std::runtime_error("winsim: cannot read " + dir.string() + ": " + ec.message());
    for (const auto& p : extra) RemoveHostEntry(p);
}

// Makes entry e what it was.
void RestoreEntry(const fs::path& root, const Entry& e, const std::map<std::string, const Entry*>& wanted) {
    fs::path p = root / e.path;
    struct stat st {};
    bool there = lstat(p.c_str(), &st) == 0;
    // An entry of the wrong kind, such as a file where a folder belongs, is removed whole and
    // rebuilt.
    if (there && !SameKind(st, e)) {
        RemoveHostEntry(p);
        there = false;
    }
    if (e.folder) {
        if (!there) {
            if (mkdir(p.c_str(), e.mode) != 0) throw std::runtime_error("winsim: cannot create " + p.string());
        } else {
            // An existing folder is pruned of entries that the snapshot does not hold.
            Prune(root, p, wanted);
        }
    } else if (!there || static_cast<size_t>(st.st_size) != e.bytes.size() ||
               ReadHostFile(p, e.bytes.size()) != e.bytes) {
        WriteHostFile(p, e.bytes, e.mode);
        // Marking the entry as not there forces the chmod below, since the file may have been
        // created through the umask.
        there = false;
    }
    if (!there || (st.st_mode & 07777) != e.mode) chmod(p.c_str(), e.mode);  // whatever the umask took away
}

// Makes the folder root hold exactly the snapshot's entries, with their bytes, modes and
// last-write times, looking only into what changed since the snapshot or the last restore
// from it in the same folder.
void RestoreDrive(const fs::path& root, const MachineSnapshot& snap) {
    const std::vector<Entry>& entries = snap.drive_c;
    std::lock_guard<std::mutex> g(snap.seen_mu);
    std::map<std::string, const Entry*>& wanted = snap.by_path;
    // by_path is built once per snapshot; later restores reuse it.
    if (wanted.empty())
        for (const auto& e : entries) wanted.emplace(e.path, &e);
    // The seen records count only if they were taken in this same root and hold every entry plus
    // the root.
    bool known = snap.seen_root == root.string() && snap.seen.size() == entries.size() + 1;
    std::vector<std::string>& paths = snap.host_paths;
    if (!known || paths.size() != entries.size() + 1) {
        paths.clear();
        for (const auto& e : entries) paths.push_back((root / e.path).string());
        paths.push_back(root.string());
    }
    auto unchanged = [&](size_t i) {
        struct stat st {};
        // An entry counts as untouched only if it was settled, its inode is the same and its
        // status-change time is identical.
        return known && snap.seen[i].settled && lstat(paths[i].c_str(), &st) == 0 && st.st_ino == snap.seen[i].inode &&
               SameTime(st.st_ctim, snap.seen[i].changed);
    };
    // The root's record is last. If the root's list changed, its top level is pruned before the
    // entries are walked.
    if (!unchanged(entries.size())) Prune(root, root, wanted);
    std::vector<size_t> redone;
    // Entries run parents first. A changed folder is pruned in RestoreEntry, so entries added
    // inside it go before its children are checked.
    for (size_t i = 0; i < entries.size(); ++i) {
        if (unchanged(i)) continue;
        RestoreEntry(root, entries[i], wanted);
        redone.push_back(i);
    }
    // Last-write times last, the folders' after what they hold (which moves them).
    for (auto it = redone.rbegin(); it != redone.rend(); ++it) {
        const Entry& e = entries[*it];
        const char* p = paths[*it].c_str();
        struct stat st {};
        // An entry whose time already matches is skipped, since utimensat would otherwise move its
        // status-change time for nothing.
        if (lstat(p, &st) == 0 && SameTime(st.st_mtim, e.written)) continue;
        timespec times[2] = {e.written, e.written};
        utimensat(AT_FDCWD, p, times, AT_SYMLINK_NOFOLLOW);
    }
    // What the folder now holds, for the next restore. The file system stamps changes with
    // the coarse clock (or finer): a time before its present tick cannot come again.
    timespec tick{};
    // An entry whose status-change time is not before this tick stays unsettled, so the next
    // restore checks it again.
    clock_gettime(CLOCK_REALTIME_COARSE, &tick);
    auto before = [&](const timespec& t) {
        return t.tv_sec < tick.tv_sec || (t.tv_sec == tick.tv_sec && t.tv_nsec < tick.tv_nsec);
    };
    // An entry that lstat cannot see keeps a zero, unsettled record and is redone next time.
    snap.seen.assign(entries.size() + 1, {});
    for (size_t i = 0; i <= entries.size(); ++i) {
        struct stat st {};
        if (lstat(paths[i].c_str(), &st) != 0) continue;
        snap.seen[i] = {st.st_ino, st.st_ctim, before(st.st_ctim)};
    }
    snap.seen_root = root.string();
}

}  // namespace

std::shared_ptr<const MachineSnapshot> Machine::Snapshot() {
    // Takes the store's image and every folder and regular file below drive_c, then the clock and
    // id counters.
    if (!in_memory_) throw std::logic_error("winsim: only an in-memory machine takes snapshots");
    auto s = std::make_shared<MachineSnapshot>();
    s->store = store_->Image();
    fs::path root = fs::path(folder_) / "drive_c";
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        struct stat st {};
        // lstat does not follow links. An entry gone between listing and lstat is skipped.
        if (lstat(it->path().c_str(), &st) != 0) continue;
        MachineSnapshot::Entry e;
        e.path = Below(root, it->path());
        e.folder = S_ISDIR(st.st_mode);
        if (!e.folder && !S_ISREG(st.st_mode)) continue;  // winsim makes no other kind
        if (!e.folder) e.bytes = ReadHostFile(it->path(), static_cast<size_t>(st.st_size));
        e.mode = st.st_mode & 07777;
        e.written = st.st_mtim;
        s->drive_c.push_back(std::move(e));
    }
    s->now_ms = sched_->Now();
    s->clock_mode = sched_->Mode();
    s->clock_speed = sched_->speed_;
    s->tick_start_ms = tick_start_ms_;
    s->boot_local_ms = boot_local_ms_;
    s->tz_bias_minutes = tz_bias_minutes;
    s->active_console_session = active_console_session;
    // Sessions, debug lines and the id counters are read under mu_.
    std::lock_guard<std::recursive_mutex> g(mu_);
    s->sessions = sessions_;
    s->debug = debug_;
    s->next_pid = next_pid_;
    s->next_tid = next_tid_;
    return s;
}

void Machine::Restore(const MachineSnapshot& snapshot) {
    if (!in_memory_) throw std::logic_error("winsim: only an in-memory machine is restored");
    // DropLiveState shuts the scheduler down, which a simulated thread is running on.
    if (CurrentThreadOrNull()) throw std::logic_error("winsim: Restore called from a simulated thread");
    DropLiveState();

    sched_ = new Scheduler(*this);
    sched_->AdvanceTo(snapshot.now_ms);
    // A new scheduler is moved to the snapshot's time. SetMode is called only when the snapshot's
    // mode is not Virtual.
    if (snapshot.clock_mode != ClockMode::Virtual) sched_->SetMode(snapshot.clock_mode, snapshot.clock_speed);
    tick_start_ms_ = snapshot.tick_start_ms;
    boot_local_ms_ = snapshot.boot_local_ms;
    tz_bias_minutes = snapshot.tz_bias_minutes;
    active_console_session = snapshot.active_console_session;
    {
        std::lock_guard<std::recursive_mutex> g(mu_);
        sessions_ = snapshot.sessions;
        debug_ = snapshot.debug;
        next_pid_ = snapshot.next_pid;
        next_tid_ = snapshot.next_tid;
    }
    // The store and drive come back before Init, so the subsystems register against the restored
    // state. ApplyProfile is not run: the profile's results return with the store and files.
    store_ = Store::FromImage(snapshot.store);

    RestoreDrive(fs::path(folder_) / "drive_c", snapshot);
    Init();
}

std::string Machine::DriveRoot(wchar_t d) const {
    // Z: is the host's root and C: the drive folder. Any other letter gives an empty string.
    if (d == L'Z' || d == L'z') return "/";
    if (d == L'C' || d == L'c') return drive_c_;
    return std::string();
}

void Machine::SetBootLocalTime(int year, int month, int day, int hour, int minute, int second, int ms) {
    int64_t days = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    // Milliseconds since 1601. For example, 1970-01-01 00:00:00.000 gives kMs1601To1970, and each
    // day adds 86400000.
    boot_local_ms_ = kMs1601To1970 + days * 86400000LL + hour * 3600000LL + minute * 60000LL + second * 1000LL + ms;
}

// ---------------------------------------------------------------------------------------
// Processes and sessions

const Session* Machine::FindSession(DWORD id) const {
    auto it = sessions_.find(id);
    // The pointer refers into sessions_ and lasts until that session is replaced or Restore
    // assigns the map.
    return it == sessions_.end() ? nullptr : &it->second;
}

// Replaces any session with the same id.
void Machine::AddSession(const Session& s) { sessions_[s.id] = s; }

DWORD Machine::NewThreadId() {
    std::lock_guard<std::recursive_mutex> g(mu_);
    DWORD id = next_tid_;
    // Thread ids step by 4 from next_tid_, as process ids do in CreateProcess.
    next_tid_ += 4;
    return id;
}

std::vector<std::pair<std::wstring, std::wstring>> Machine::BaseEnvironment(const Session& s) {
    // Session 0 gets the system profile folder and C:\Windows\TEMP, with USERNAME set to the
    // computer name plus $. Other sessions get C:\Users\<user> and its AppData temp folder.
    std::wstring profile = s.id == 0 ? L"C:\\Windows\\system32\\config\\systemprofile" : L"C:\\Users\\" + s.user;
    std::wstring temp = s.id == 0 ? L"C:\\Windows\\TEMP" : profile + L"\\AppData\\Local\\Temp";
    return {
        {L"ALLUSERSPROFILE", L"C:\\ProgramData"},
        {L"APPDATA", profile + L"\\AppData\\Roaming"},
        {L"CommonProgramFiles", L"C:\\Program Files\\Common Files"},
        {L"CommonProgramFiles(x86)", L"C:\\Program Files (x86)\\Common Files"},
        {L"CommonProgramW6432", L"C:\\Program Files\\Common Files"},
        {L"COMPUTERNAME", L"QTABLET"},
        {L"ComSpec", L"C:\\Windows\\system32\\cmd.exe"},
        {L"LOCALAPPDATA", profile + L"\\AppData\\Local"},
        {L"NUMBER_OF_PROCESSORS", L"4"},
        {L"OS", L"Windows_NT"},
        {L"Path", L"C:\\Windows\\system32;C:\\Windows;C:\\Windows\\System32\\Wbem"},
        {L"PATHEXT", L".COM;.EXE;.BAT;.CMD;.VBS;.JS;.WSF;.MSC"},
        {L"PROCESSOR_ARCHITECTURE", L"AMD64"},
        {L"ProgramData", L"C:\\ProgramData"},
        {L"ProgramFiles", L"C:\\Program Files"},
        {L"ProgramFiles(x86)", L"C:\\Program Files (x86)"},
        {L"ProgramW6432", L"C:\\Program Files"},
        {L"PUBLIC", L"C:\\Users\\Public"},
        {L"SystemDrive", L"C:"},
        {L"SystemRoot", L"C:\\Windows"},
        {L"TEMP", temp},
        {L"TMP", temp},
        {L"USERDOMAIN", L"QTABLET"},
        {L"USERNAME", s.id == 0 ? L"QTABLET$" : s.user},
        {L"USERPROFILE", profile},
        {L"windir", L"C:\\Windows"},
    };
}

std::shared_ptr<Process> Machine::CreateProcess(const ProcessOptions& opt) {
    std::lock_guard<std::recursive_mutex> g(mu_);
    const Session* s = FindSession(opt.session);
    // An unknown session throws before a pid is taken.
    if (!s) throw std::runtime_error("winsim: no session " + std::to_string(opt.session));
    auto p = std::make_shared<Process>(*this, next_pid_);
    next_pid_ += 4;
    p->session = s->id;
    p->user = opt.user.empty() ? s->user : opt.user;
    p->user_sid = s->user_sid;
    p->image64 = opt.image64;
    p->image_path = opt.image;
    p->parent_pid = opt.parent_pid;
    if (!opt.command_line.empty()) {
        p->command_line = opt.command_line;
    } else {
        // Without a command line, the image is used, quoted if it holds a space. For example,
        // C:\Program Files\x.exe becomes "C:\Program Files\x.exe".
        p->command_line = opt.image.find(L' ') != std::wstring::npos ? L"\"" + opt.image + L"\"" : opt.image;
    }
    if (!opt.current_dir.empty()) {
        p->current_dir = opt.current_dir;
    } else {
        auto pos = opt.image.find_last_of(L'\\');
        p->current_dir = pos == std::wstring::npos ? L"C:\\" : opt.image.substr(0, pos);
        // The current folder defaults to the image's folder. For example, C:\Setup.exe gives "C:",
        // which becomes "C:\". An image with no backslash gets C:\.
        if (p->current_dir.size() == 2) p->current_dir += L'\\';
    }
    for (auto& [k, v] : BaseEnvironment(*s)) p->SetEnv(k, v);
    // A 32-bit image sees the x86 folders and architecture. opt.env is applied after these, so the
    // caller's values win over both.
    if (!opt.image64) {
        p->SetEnv(L"ProgramFiles", L"C:\\Program Files (x86)");
        p->SetEnv(L"CommonProgramFiles", L"C:\\Program Files (x86)\\Common Files");
        p->SetEnv(L"PROCESSOR_ARCHITECTURE", L"x86");
        p->SetEnv(L"PROCESSOR_ARCHITEW6432", L"AMD64");
    }
    for (auto& [k, v] : opt.env) p->SetEnv(k, v);
    // Registered before returning, so FindProcess sees it at once. Nothing shown here removes it,
    // TerminateProcess included; DropLiveState clears the map.
    processes_[p->pid] = p;
    return p;
}

std::shared_ptr<Process> Machine::FindProcess(DWORD pid) {
    std::lock_guard<std::recursive_mutex> g(mu_);
    auto it = processes_.find(pid);
    return it == processes_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<Process>> Machine::Processes() {
    std::lock_guard<std::recursive_mutex> g(mu_);
    std::vector<std::shared_ptr<Process>> v;
    for (auto& [pid, p] : processes_) v.push_back(p);
    return v;
}

void Machine::TerminateProcess(Process& p, DWORD code) {
    // A second call does nothing, so the first exit code stays.
    if (p.ended) return;
    p.ended = true;
    p.exit_code = code;
    Thread* self = CurrentThreadOrNull();
    for (auto& t : p.LiveThreads()) {
        if (t->ended) continue;
        // Other threads are parked before being marked ended. The calling thread is only marked,
        // since it is the one running this code.
        if (t.get() != self) sched_->Park(t.get());
        t->MarkEnded(code);
    }
    p.CloseAllHandles();
    p.Signal();
}

void Machine::RunFor(DWORD ms) {
    if (CurrentThreadOrNull()) {
        // On a simulated thread this waits on nothing for ms of machine time. From a host thread
        // it moves the clock forward directly.
        WaitOn({}, false, ms);
    } else {
        sched_->AdvanceTo(sched_->Now() + ms);
    }
}

void Machine::RunUntilIdle() {
    // Requires a current simulated thread; CurrentThread is used rather than the OrNull form.
    Thread& t = CurrentThread();
    // Each yield lets everything that is runnable run once; repeat until nothing was.
    while (sched_->HasReady()) sched_->Yield(&t);
}

// ---------------------------------------------------------------------------------------
// Names, debug output, devices

std::wstring Machine::NamespaceKey(const std::wstring& name, DWORD session) {
    static const std::wstring kGlobal = L"Global\\";
    static const std::wstring kLocal = L"Local\\";
    // Examples: Global\X gives G\X in any session. Local\X or plain X in session 1 gives S1\X. In
    // session 0, a name without a prefix goes to G\X.
    if (name.compare(0, kGlobal.size(), kGlobal) == 0) return L"G\\" + name.substr(kGlobal.size());
    std::wstring rest = name.compare(0, kLocal.size(), kLocal) == 0 ? name.substr(kLocal.size()) : name;
    if (session == 0) return L"G\\" + rest;
    return L"S" + std::to_wstring(session) + L"\\" + rest;
}

std::shared_ptr<KObject> Machine::LookupName(const std::wstring& key) {
    std::lock_guard<std::recursive_mutex> g(mu_);
    auto it = names_.find(key);
    if (it == names_.end()) return nullptr;
    auto obj = it->second.lock();
    // Bindings are weak. An expired one is erased when it is looked up, and nullptr is returned.
    if (!obj) names_.erase(it);
    return obj;
}

void Machine::BindName(const std::wstring& key, std::shared_ptr<KObject> obj) {
    std::lock_guard<std::recursive_mutex> g(mu_);
    obj->SetName(key);
    // Replaces any earlier binding of the key. The object is told its key.
    names_[key] = obj;
}

void Machine::UnbindName(const std::wstring& key, const KObject* obj) {
    std::lock_guard<std::recursive_mutex> g(mu_);
    auto it = names_.find(key);
    if (it != names_.end()) {
        auto cur = it->second.lock();
        // The key is erased only if its binding has expired or still names obj, so a newer object
        // bound under the same key survives.
        if (!cur || cur.get() == obj) names_.erase(it);
    }
}

std::vector<DebugLine> Machine::DebugOutput() {
    std::lock_guard<std::recursive_mutex> g(mu_);
    // Returns a copy, taken under the lock.
    return debug_;
}

void Machine::ClearDebugOutput() {
    std::lock_guard<std::recursive_mutex> g(mu_);
    debug_.clear();
    // Clears the machine's list and every process's own list.
    for (auto& [pid, p] : processes_) p->debug_output.clear();
}

void Machine::AddDebugLine(const DebugLine& l) {
    std::function<void(const DebugLine&)> sink;
    {
        std::lock_guard<std::recursive_mutex> g(mu_);
        debug_.push_back(l);
        if (auto it = processes_.find(l.pid); it != processes_.end()) it->second->debug_output.push_back(l);
        // The sink is copied under the lock and called after it is released, so it runs without
        // holding mu_.
        sink = debug_sink;
    }
    if (sink) sink(l);
}

void Machine::RegisterDevice(const std::wstring& name, std::shared_ptr<DeviceModel> model) {
    std::lock_guard<std::recursive_mutex> g(mu_);
    // Device names are upper-cased, so lookups ignore case. Registering again replaces the model.
    devices_[Upper(name)] = std::move(model);
}

std::shared_ptr<DeviceModel> Machine::FindDevice(const std::wstring& name) {
    std::lock_guard<std::recursive_mutex> g(mu_);
    std::wstring key = Upper(name);
    auto it = devices_.find(key);
    if (it != devices_.end()) return it->second;
    // A COM port is made on first lookup and cached, so later lookups get the same model. Other
    // unknown names are not cached and give nullptr.
    auto port = internal::SerialPortDevice(*this, key);
    if (port) devices_[key] = port;
    return port;
}

DeviceModel::~DeviceModel() = default;

}  // namespace winsim
