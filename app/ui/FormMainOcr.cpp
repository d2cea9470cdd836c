// The commands of the main window's OCR area.
#include "app/ui/FormMain.h"

void TFormMain::BuildOcrGroups() {}
