// A program module for the tests (tests/winsim/core/program_test.cpp): a dynamically
// initialised global, a function static, and a static object whose destructor records the
// counter under HKLM\SOFTWARE\VqCounter, value named by the process ID.
#include <windows.h>

#include <string>

namespace {
int Initial() { return 40; }
int g_counter = Initial();
int& Calls() {
    static int calls = 0;
    return calls;
}
struct Mark {
    ~Mark() {
        DWORD v = static_cast<DWORD>(g_counter);
        RegSetKeyValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\VqCounter", std::to_wstring(GetCurrentProcessId()).c_str(),
                        REG_DWORD, &v, sizeof v);
    }
} g_mark;
}  // namespace

// Counts once per argument, letting other processes run in between.
int wmain(int argc, wchar_t**) {
    for (int i = 1; i < argc; ++i, Sleep(100)) ++g_counter, ++Calls();
    return g_counter * 100 + Calls();
}
