// The program's entry point: wx creates the one application object and runs it.
#include <wx/app.h>

#include "console/QELApp.h"
#include "console/program_end.h"

wxIMPLEMENT_APP_NO_MAIN(CQELApp);

int main(int argc, char** argv)
{
    // First of all, before any thread is started: a termination signal that comes while the
    // program starts ends it as EXIT does, with status 0 (console/program_end.h).
    CQELApp::ProgramEnd().Watch();
    return wxEntry(argc, argv);
}
