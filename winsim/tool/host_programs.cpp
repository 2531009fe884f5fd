// winsim tool: the system's programs, registered under their image names so that the
// machine's image files run them; each process loads its own copy of the program's module.
#include "tool.h"

#include "winsim/program.h"

// The GUI's resource table.
std::shared_ptr<const winsim::ResourceTable> RvqxCtrlResources();

namespace winsim::tool {

void RegisterHostPrograms(Machine& m) {
    ProgramInfo svc;
    svc.file_name = L"RVQXSVC.exe";
    svc.default_folder = L"C:\\Program Files\\Quarven\\Veltrane";
    svc.module = VQ_SVC_MODULE;
    RegisterProgram(svc);
    // Its image file where the program is installed, unless one is there already.
    InstallProgramImage(m, svc.default_folder + L"\\" + svc.file_name, svc.file_name);

    ProgramInfo gui;
    gui.file_name = L"RVQXCTRL.exe";
    gui.default_folder = L"C:\\Program Files\\Quarven\\Veltrane";
    gui.module = VQ_GUI_MODULE;
    gui.resources = RvqxCtrlResources();
    RegisterProgram(gui);
    InstallProgramImage(m, gui.default_folder + L"\\" + gui.file_name, gui.file_name);
}

}  // namespace winsim::tool
