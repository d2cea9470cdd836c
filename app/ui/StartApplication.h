#pragma once
// The program's start: the title from the settings file beside the executable, the icon, then
// the main window until it closes.
#include <QString>

#include "app/services/AppEnvironment.h"

class QApplication;

// A settings text (UTF-8, or Latin-1 when it is not valid UTF-8) as a QString.
QString SettingsText(const std::string& Text);

// Reads the application title from the settings file in ExeFolder into ApplicationTitle. False
// with Error set when the file cannot be read.
bool ReadApplicationTitle(const QString& ExeFolder, QString& Error);

// Runs the program; the exit code. A missing settings file or icon, or a missing OCR engine,
// shows a message and gives a non-zero code before the message loop.
int StartApplication(QApplication& App, TAppEnvironment Env);
