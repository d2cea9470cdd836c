// The commands of the main window's Scan to PDF area.
#include "app/ui/FormMain.h"

void TFormMain::BuildScanGroups() {}

void TFormMain::PrepareScanArea() {}
