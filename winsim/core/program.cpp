// winsim: running the system's programs in the machine.
#include "winsim/program.h"
#include "winsim/files.h"
#include "winsim/version.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <algorithm>
#include <map>
#include <set>
#include <mutex>

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace winsim {

// The program name and the arguments follow different rules. The program name is taken up to the
// next blank or between quotes, with backslashes kept as they are. In the arguments, a run of 2n
// backslashes before a quote gives n backslashes and the quote toggles quoting, while 2n+1 gives n
// backslashes and a literal quote. For example, a\\\"b yields a\"b.
std::vector<std::wstring> SplitCommandLine(const std::wstring& s) {
    std::vector<std::wstring> out;
    size_t i = 0, n = s.size();
    // The program name: up to the next blank, or a quoted string; no escapes.
    while (i < n && (s[i] == L' ' || s[i] == L'\t')) ++i;
    // A line of only blanks gives an empty vector, so a wmain called with it receives argc 0.
    if (i >= n) return out;
    std::wstring arg;
    if (s[i] == L'"') {
        ++i;
        while (i < n && s[i] != L'"') arg += s[i++];
        // The closing quote is skipped if present; an unterminated quote takes the rest of the
        // line as the name.
        if (i < n) ++i;
    } else {
        while (i < n && s[i] != L' ' && s[i] != L'\t') arg += s[i++];
    }
    // The name is pushed even when empty, as for a line starting with "", so the argument values
    // start at index 1.
    out.push_back(arg);
    // The arguments: the runtime's rules for quotes and backslashes.
    for (;;) {
        while (i < n && (s[i] == L' ' || s[i] == L'\t')) ++i;
        if (i >= n) break;
        arg.clear();
        bool quoted = false;
        while (i < n) {
            if (!quoted && (s[i] == L' ' || s[i] == L'\t')) break;
            if (s[i] == L'\\') {
                size_t bs = 0;
                while (i < n && s[i] == L'\\') ++bs, ++i;
                if (i < n && s[i] == L'"') {
                    arg.append(bs / 2, L'\\');
                    // An odd count means the last backslash escapes the quote, which is then
                    // consumed as a literal.
                    if (bs % 2) {
                        arg += L'"';
                        ++i;
                    }
                } else {
                    arg.append(bs, L'\\');
                }
                // With an even count the quote is left unconsumed, so the next round handles it as
                // a quoting toggle.
                continue;
            }
            if (s[i] == L'"') {
                // Inside quotes, a doubled quote gives one literal quote and keeps the quoted
                // state.
                if (quoted && i + 1 < n && s[i + 1] == L'"') {
                    arg += L'"';
                    i += 2;
                    continue;
                }
                quoted = !quoted;
                ++i;
                continue;
            }
            arg += s[i++];
        }
        // An argument written as "" pushes an empty string, so empty arguments survive the split.
        out.push_back(arg);
    }
    return out;
}

std::wstring QuoteArgument(const std::wstring& a) {
    // Text with no blank, tab or quote is returned unquoted, because its backslashes are already
    // literal under the split rules.
    if (!a.empty() && a.find_first_of(L" \t\"") == std::wstring::npos) return a;
    std::wstring r = L"\"";
    size_t bs = 0;
    for (wchar_t c : a) {
        if (c == L'\\') {
            ++bs;
            continue;
        }
        if (c == L'"') {
            // A backslash run before a quote is doubled and one more backslash escapes the quote,
            // so \" becomes \\\".
            r.append(bs * 2 + 1, L'\\');
        } else {
            r.append(bs, L'\\');
        }
        bs = 0;
        r += c;
    }
    // A trailing run is doubled so that the closing quote is not read as escaped.
    r.append(bs * 2, L'\\');
    r += L'"';
    return r;
}

// Skips the program name by the same rule SplitCommandLine uses and returns the rest unsplit and
// unescaped, with leading blanks removed. This is the command line a wWinMain receives: "C:\a
// b\x.exe"  -v gives -v.
std::wstring ArgumentsOf(const std::wstring& s) {
    size_t i = 0, n = s.size();
    while (i < n && (s[i] == L' ' || s[i] == L'\t')) ++i;
    if (i < n && s[i] == L'"') {
        ++i;
        while (i < n && s[i] != L'"') ++i;
        if (i < n) ++i;
    } else {
        while (i < n && s[i] != L' ' && s[i] != L'\t') ++i;
    }
    while (i < n && (s[i] == L' ' || s[i] == L'\t')) ++i;
    return s.substr(i);
}

namespace {

// Program modules: the first process of a module in this host loads its file, every later
// one a copy of it (the dynamic loader hands out a file it has loaded already again), so
// that each process has its own globals and statics. A copy is never unloaded: the ended
// process's parked threads may still have its code on their stacks, and the machine may
// still hold pointers into it (window procedures, COM objects). The copies' files stay
// while the host runs, so that a sanitizer's report can name their code, and go with it.
class ModuleLoader {
public:
    // Runs when the function-static loader is destroyed at host exit, removing every copy together
    // with the directory; errors are ignored.
    ~ModuleLoader() {
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }

    // Loads a fresh copy of the module (running its static constructors); false and *error
    // when it cannot be loaded.
    bool Load(const std::string& path, ModuleEntry* entry, std::string* error) {
        // Only the first load of a path uses the original file; later loads switch to a copy.
        std::string file = path;
        {
            std::lock_guard<std::mutex> g(mu_);
            // A failed insert means this path was loaded before, so a copy is needed to get a
            // separate set of globals.
            if (!loaded_.insert(path).second) {
                std::error_code ec;
                if (dir_.empty()) {
                    // The directory is named after the host's pid, so hosts running side by side
                    // keep separate copies.
                    dir_ = std::filesystem::temp_directory_path(ec) / ("winsim-modules-" + std::to_string(getpid()));
                    std::filesystem::create_directories(dir_, ec);
                }
                // The counter gives each copy a distinct file name, which the dynamic loader
                // treats as a new file rather than one it has loaded already; the counter is only
                // advanced under mu_.
                auto copy = dir_ / (std::to_string(++copies_) + "-" + std::filesystem::path(path).filename().string());
                if (!std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing, ec)) {
                    *error = "cannot copy " + path + ": " + ec.message();
                    return false;
                }
                file = copy.string();
            }
        }
        // dlopen runs outside the lock. RTLD_NOW resolves every symbol here, so a failure shows up
        // as an error now and not later in a call, and RTLD_LOCAL keeps the copy's symbols from
        // binding libraries loaded after it.
        void* h = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!h) {
            const char* e = dlerror();
            *error = e ? e : "cannot load " + file;
            return false;
        }
        auto fn = reinterpret_cast<void (*)(ModuleEntry*)>(dlsym(h, kModuleEntrySymbol));
        if (!fn) {
            *error = file + " has no " + kModuleEntrySymbol;
            return false;
        }
        // The module's entry symbol fills in the entry points and finalizer of this copy.
        fn(entry);
        return true;
    }

private:
    std::mutex mu_;
    std::set<std::string> loaded_;
    std::filesystem::path dir_;
    unsigned copies_ = 0;
};

ModuleLoader& Modules() {
    static ModuleLoader loader;
    return loader;
}

// Calls the program's entry with the process's command line, on the calling thread (the
// process's main thread); a module's fresh copy is loaded first.
int CallEntry(Process& p, const ProgramInfo& info) {
    // The result stays 0 when info gives no entry at all.
    int code = 0;
    WMainFn wmain = info.wmain;
    WWinMainFn wwinmain = info.wwinmain;
    // A module path means the entry points come from a freshly loaded copy, replacing whatever
    // info holds.
    if (!info.module.empty()) {
        ModuleEntry entry;
        std::string error;
        if (!Modules().Load(info.module, &entry, &error)) {
            std::fprintf(stderr, "winsim: %s\n", error.c_str());
            // A load failure is returned as ERROR_BAD_EXE_FORMAT without calling any entry or
            // RunAtExit.
            return ERROR_BAD_EXE_FORMAT;
        }
        wmain = entry.wmain;
        wwinmain = entry.wwinmain;
        // This copy's finalizer is stored on the process so that RunAtExit below runs this copy's
        // static destructors.
        p.at_exit = entry.finalize;
    }
    try {
        // wmain is preferred over wwinmain, and wwinmain over run.
        if (wmain) {
            std::vector<std::wstring> args = SplitCommandLine(p.command_line);
            std::vector<wchar_t*> argv;
            // argv points into the strings held by args, so args must outlive the wmain call.
            for (auto& a : args) argv.push_back(&a[0]);
            argv.push_back(nullptr);
            code = wmain(static_cast<int>(args.size()), argv.data());
        } else if (wwinmain) {
            std::wstring cmd = ArgumentsOf(p.command_line);
            code = wwinmain(GetModuleHandleW(nullptr), nullptr, &cmd[0], SW_SHOWDEFAULT);
        } else if (info.run) {
            code = info.run();
        }
    } catch (const ThreadExitUnwind& e) {
        code = static_cast<int>(e.code);
    }
    // Returning from the entry runs the static destructors, as the runtime's exit does.
    p.RunAtExit();
    return code;
}

// The lock and the registry are function statics shared by every machine in the host. Every access
// to Programs() is made under this lock.
std::mutex& ProgramsLock() {
    static std::mutex mu;
    return mu;
}
std::map<std::wstring, ProgramInfo>& Programs() {
    static std::map<std::wstring, ProgramInfo> programs;
    return programs;
}

// Runs a host executable to its end outside the simulation; returns its exit code.
DWORD RunHostChild(const std::string& path, const std::vector<std::wstring>& args, const std::string& cwd) {
    // argv[0] is the host path itself rather than the simulated program name; the remaining
    // arguments are converted to UTF-8.
    std::vector<std::string> argv_s{path};
    for (size_t i = 1; i < args.size(); ++i) argv_s.push_back(Utf8(args[i]));
    std::vector<char*> argv;
    for (auto& a : argv_s) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid < 0) return 1067;  // ERROR_PROCESS_ABORTED
    if (pid == 0) {
        // A failed chdir exits with 127, the same code as a failed execv, so the parent cannot
        // tell the two apart.
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
        execv(path.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    // waitpid is retried when a signal interrupts it.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    if (WIFEXITED(status)) return static_cast<DWORD>(WEXITSTATUS(status));
    // A child ended by a signal is reported as ERROR_PROCESS_ABORTED.
    return 1067;
}

}  // namespace

// Resources are attached before ProcessScope makes the calling host thread p's main thread. The
// function returns p's recorded exit code rather than code itself.
int RunProgram(Machine& m, std::shared_ptr<Process> p, const ProgramInfo& info) {
    if (info.resources) resources::Attach(*p, info.resources);
    ProcessScope scope(m, p);
    scope.thread().description = L"main";
    int code = CallEntry(*p, info);
    // Returning from the entry ends the process, as the runtime's exit does on Windows.
    m.TerminateProcess(*p, static_cast<DWORD>(code));
    return static_cast<int>(p->exit_code);
}

// Builds a program that runs desc.effect, then blocks until ended, sleeps run_ms, or returns at
// once, and exits with desc.exit_code.
void RegisterDescribedProgram(const DescribedProgram& desc) {
    ProgramInfo info;
    info.file_name = desc.file_name;
    // desc is captured by value, so the registered program keeps its own copy of the description.
    info.run = [desc]() -> int {
        if (desc.effect) desc.effect();
        if (desc.never_ends) {
            // Ends only when ended: an event nobody sets.
            HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
            WaitForSingleObject(never, INFINITE);
            CloseHandle(never);
        } else if (desc.run_ms) {
            Sleep(desc.run_ms);
        }
        return static_cast<int>(desc.exit_code);
    };
    RegisterProgram(info);
}

namespace {

// Each machine has one start log, which Ext keeps under the "program.starts" key.
struct StartLog {
    explicit StartLog(Machine&) {}
    std::mutex mu;
    std::vector<ProcessStart> starts;
};

}  // namespace

std::vector<ProcessStart> ProcessStarts(Machine& m) {
    StartLog& log = m.Ext<StartLog>("program.starts");
    std::lock_guard<std::mutex> g(log.mu);
    // A copy is returned under the lock, so callers can iterate over it without holding mu.
    return log.starts;
}

void RecordProcessStart(Machine& m, const ProcessStart& start) {
    StartLog& log = m.Ext<StartLog>("program.starts");
    std::lock_guard<std::mutex> g(log.mu);
    log.starts.push_back(start);
}

void RegisterProgram(const ProgramInfo& info) {
    std::lock_guard<std::mutex> g(ProgramsLock());
    // Keys are lowercased, so lookups ignore case, and registering the same name again replaces
    // the earlier entry.
    Programs()[Lower(info.file_name)] = info;
}

void UnregisterProgram(const std::wstring& file_name) {
    std::lock_guard<std::mutex> g(ProgramsLock());
    Programs().erase(Lower(file_name));
}

std::optional<ProgramInfo> FindProgram(const std::wstring& file_name) {
    std::lock_guard<std::mutex> g(ProgramsLock());
    auto it = Programs().find(Lower(file_name));
    if (it == Programs().end()) return std::nullopt;
    return it->second;
}

// Classifies the image. A missing path or a directory returns f untouched, and StartImage reads
// that as ImageKind::Missing.
ImageFile ReadImageFile(Machine& m, const std::wstring& full_path) {
    ImageFile f;
    if (!files::Exists(m, full_path) || files::IsDirectory(m, full_path)) return f;
    auto bytes = files::ReadBytes(m, full_path);
    if (!bytes) return f;
    static const std::string kTag = "WINSIM-IMAGE:";
    // A tag file names a registered program: "WINSIM-IMAGE:app.exe\n" gives L"app.exe", with
    // trailing newlines, carriage returns and spaces trimmed.
    if (bytes->compare(0, kTag.size(), kTag) == 0) {
        std::string name = bytes->substr(kTag.size());
        while (!name.empty() && (name.back() == '\n' || name.back() == '\r' || name.back() == ' ')) name.pop_back();
        f.kind = ImageKind::Program;
        f.program = Wide(name);
        return f;
    }
    auto host = files::HostPath(m, full_path);
    bool elf = bytes->size() >= 4 && bytes->compare(0, 4,
                                                    "\x7f"
                                                    "ELF") == 0;
    bool script = bytes->size() >= 2 && bytes->compare(0, 2, "#!") == 0;
    // A host executable needs the ELF magic or a #! line, a host path, and the execute permission
    // on that path.
    if (host && (elf || script) && access(host->c_str(), X_OK) == 0) {
        f.kind = ImageKind::HostExecutable;
        f.host_path = *host;
        return f;
    }
    f.kind = ImageKind::Invalid;
    return f;
}

// Missing images fail with ERROR_FILE_NOT_FOUND, and invalid images or tags naming an unregistered
// program fail with ERROR_BAD_EXE_FORMAT. Otherwise the process is created and its main thread
// runs either the program's entry or a host child.
std::shared_ptr<Process> StartImage(Machine& m, const ProcessOptions& opt, DWORD* error, bool suspended,
                                    std::shared_ptr<Thread>* main_thread) {
    ImageFile img = ReadImageFile(m, opt.image);
    std::function<DWORD()> body;
    std::optional<ProgramInfo> info;
    if (img.kind == ImageKind::Missing) {
        if (error) *error = ERROR_FILE_NOT_FOUND;
        return nullptr;
    }
    if (img.kind == ImageKind::Program) info = FindProgram(img.program);
    if (img.kind == ImageKind::Invalid || (img.kind == ImageKind::Program && !info)) {
        if (error) *error = ERROR_BAD_EXE_FORMAT;
        return nullptr;
    }
    auto p = m.CreateProcess(opt);
    Process* raw = p.get();
    if (info && info->resources) resources::Attach(*p, info->resources);
    if (info) {
        // The thread body holds its own copy of the program info.
        ProgramInfo pi = *info;
        body = [raw, pi, &m]() -> DWORD {
            int code = CallEntry(*raw, pi);
            // Returning from the entry ends the process with every other thread of it.
            m.TerminateProcess(*raw, static_cast<DWORD>(code));
            return static_cast<DWORD>(code);
        };
    } else {
        std::string host = img.host_path;
        // If the current directory has no host path, dir is empty and the child keeps the host's
        // working directory.
        auto cwd = files::HostPath(m, p->current_dir);
        std::string dir = cwd ? *cwd : std::string();
        std::vector<std::wstring> args = SplitCommandLine(p->command_line);
        body = [host, args, dir, &m]() -> DWORD {
            Thread& t = CurrentThread();
            // The thread leaves the scheduler during the blocking wait on the host child and
            // rejoins it afterwards.
            m.scheduler().Leave(&t);
            DWORD code = RunHostChild(host, args, dir);
            m.scheduler().Return(&t);
            return code;
        };
    }
    // suspended is passed through, so a suspended start leaves the main thread not running until
    // it is resumed.
    auto t = SpawnThread(m, p, std::move(body), suspended, L"main");
    if (main_thread) *main_thread = t;
    if (error) *error = ERROR_SUCCESS;
    return p;
}

// Waits up to bound_ms for all descendants of first to end. It returns an empty list when they do;
// otherwise it returns the processes it terminated at the deadline.
std::vector<std::shared_ptr<Process>> AwaitStartedProcesses(Machine& m, std::shared_ptr<Process> first,
                                                            DWORD bound_ms) {
    // The live processes descended from first (its children, theirs ...).
    auto live = [&m, &first] {
        std::vector<std::shared_ptr<Process>> all = m.Processes(), out;
        std::set<DWORD> family{first->pid};
        for (const auto& p : all)  // pids grow: a parent comes before its children
            if (family.count(p->parent_pid)) {
                family.insert(p->pid);
                // Ended processes stay in the family, so the live children of an ended child are
                // still waited for.
                if (!p->ended) out.push_back(p);
            }
        return out;
    };
    // With nothing live, the function returns before creating a scope.
    if (live().empty()) return {};
    // The first process's host thread waits in its name; its process has ended already.
    ProcessScope scope(m, first);
    scope.thread().description = L"waiting for started processes";
    uint64_t deadline = m.NowMs() + bound_ms;
    for (auto left = live(); !left.empty(); left = live()) {
        uint64_t now = m.NowMs();
        if (now >= deadline) {
            // Processes still live at the deadline are terminated with ERROR_PROCESS_ABORTED and
            // reported to the caller.
            for (const auto& p : left) m.TerminateProcess(*p, ERROR_PROCESS_ABORTED);
            return left;
        }
        std::vector<std::shared_ptr<Waitable>> objects(left.begin(), left.end());
        // Processes started meanwhile join the wait at its next round.
        WaitOn(objects, false, static_cast<DWORD>(std::min<uint64_t>(deadline - now, 1000)));
    }
    return {};
}

// Resolves name in the host executable's directory through /proc/self/exe, and returns name
// unchanged when the link cannot be read.
std::string BesideExecutable(const std::string& name) {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? name : (exe.parent_path() / name).string();
}

void InstallProgramImage(Machine& m, const std::wstring& path, const std::wstring& program) {
    // An existing file at path is left untouched, whatever it contains.
    if (files::Exists(m, path)) return;
    auto pos = path.find_last_of(L'\\');
    // pos > 2 skips creating folders when the only backslash follows a drive: for C:\x.exe, pos is
    // 2.
    if (pos != std::wstring::npos && pos > 2) files::CreateFolders(m, path.substr(0, pos));
    files::WriteBytes(m, path, "WINSIM-IMAGE:" + Utf8(program) + "\n");
}

int StandaloneMain(int argc, char** argv, const ProgramInfo& info) {
    try {
        auto m = Machine::Open(Machine::DefaultFolder());
        const char* clock = std::getenv("WINSIM_CLOCK");
        // Any value of WINSIM_CLOCK other than virtual selects real time, at the speed
        // WINSIM_SPEED gives or 1.0 by default.
        if (!clock || std::strcmp(clock, "virtual") != 0) {
            const char* speed = std::getenv("WINSIM_SPEED");
            m->SetClockMode(ClockMode::RealTime, speed ? std::atof(speed) : 1.0);
        }
        if (const char* d = std::getenv("WINSIM_DEBUG_OUTPUT"); d && std::strcmp(d, "1") == 0)
            m->debug_sink = [](const DebugLine& l) {
                std::fprintf(stderr, "[debug %u] %s", l.pid, Utf8(l.text).c_str());
            };
        ProcessOptions opt;
        const char* img = std::getenv("WINSIM_IMAGE");
        opt.image = img && *img ? Wide(img) : info.default_folder + L"\\" + info.file_name;
        if (const char* s = std::getenv("WINSIM_SESSION")) opt.session = static_cast<DWORD>(std::atoi(s));
        // Only the value 1 makes the image 32-bit; any other value sets image64.
        if (const char* b = std::getenv("WINSIM_IMAGE32")) opt.image64 = std::strcmp(b, "1") != 0;
        // Each part is quoted with QuoteArgument, so the program's SplitCommandLine gives back the
        // host's argv; for example, an argument a b becomes "a b".
        std::wstring cmd = QuoteArgument(opt.image);
        for (int i = 1; i < argc; ++i) cmd += L" " + QuoteArgument(Wide(argv[i]));
        opt.command_line = cmd;
        // The tag file is written before the process is created, so that later starts of the image
        // through the machine find it.
        InstallProgramImage(*m, opt.image, info.file_name);
        if (!info.version_strings.empty())
            version::Attach(*m, opt.image,
                            version::VersionInfo::WithStrings({info.version_language, info.version_codepage},
                                                              info.version_strings));
        // The program can start further instances of itself through the machine.
        RegisterProgram(info);
        auto p = m->CreateProcess(opt);
        int code = RunProgram(*m, p, info);
        // The processes it started outlive it, as on Windows: the host waits for them.
        DWORD bound = m->scheduler().Mode() == ClockMode::Virtual ? kStartedWaitVirtualMs : kStartedWaitRealMs;
        if (const char* b = std::getenv("WINSIM_STARTED_WAIT_MS")) bound = static_cast<DWORD>(std::atol(b));
        for (const auto& ended : AwaitStartedProcesses(*m, p, bound))
            std::fprintf(stderr, "winsim: ended process %lu (%s), still running %lu ms after its parent\n",
                         static_cast<unsigned long>(ended->pid), Utf8(ended->image_path).c_str(),
                         static_cast<unsigned long>(bound));
        // stdout is flushed before the exit code is returned to the host.
        std::fflush(stdout);
        return code;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "winsim: %s\n", e.what());
        // Any standard exception while running the program is reported and turned into exit code
        // 255.
        return 255;
    }
}

}  // namespace winsim
