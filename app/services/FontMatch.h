#pragma once
// Families for the program's own text controls: the family a control asks for when it is
// installed, else the installed family that fontconfig matches for it.
#include <QString>

// Family when an installed (or program-registered) font has it; else fontconfig's best match for
// Family; Family itself when fontconfig gives nothing.
QString InstalledOrMatchedFamily(const QString& Family);
