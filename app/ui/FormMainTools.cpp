// The commands of the main window's Tools area.
#include "app/ui/FormMain.h"

void TFormMain::BuildToolsGroups() {}
