// The commands of the main window's Conversion area.
#include "app/ui/FormMain.h"

void TFormMain::BuildConvertGroups() {}
