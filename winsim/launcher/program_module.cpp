// The entry of a system program's module (vq_add_program): the one symbol the module
// exports. Everything else in it is local (program_module.map), so the program's code
// reaches its own globals and statics in the copy that a process loaded, and winsim, the
// C runtime and the C++ library in the host.
#include <windows.h>

#include "winsim/program.h"

extern "C" {
void __cxa_finalize(void* dso);
extern void* __dso_handle;
}

#ifdef WINSIM_GUI_PROGRAM
int WINAPI wWinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow);
#else
int wmain(int argc, wchar_t** argv);
#endif

namespace {
// Runs the destructors of this copy's static objects, in reverse order of construction.
void Finalize() { __cxa_finalize(&__dso_handle); }
}  // namespace

extern "C" __attribute__((visibility("default"))) void winsim_program_module(winsim::ModuleEntry* entry) {
#ifdef WINSIM_GUI_PROGRAM
    entry->wwinmain = &wWinMain;
#else
    entry->wmain = &wmain;
#endif
    entry->finalize = &Finalize;
}
