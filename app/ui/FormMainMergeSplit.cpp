// The commands of the main window's Merge and split area.
#include "app/ui/FormMain.h"

void TFormMain::BuildMergeSplitGroups() {}
