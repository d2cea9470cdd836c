// The commands of the main window's Help area.
#include "app/ui/FormMain.h"

void TFormMain::BuildHelpGroups() {}
