#pragma once
// The scanner chooser of the "Scan" command: the devices SANE finds (scanners and cameras) with
// the mode, resolution and source each offers. The resolution starts at the device's own value;
// a device with a range of resolutions lists its ends and the usual values between them, and
// any value of the range may be typed. The device list and each device's choices are
// read off the window's thread (they may take seconds), while the window stays responsive.
#include <QDialog>

#include <functional>
#include <vector>

#include "app/services/Scanner.h"

class QComboBox;
class QLabel;

class ScanSourceDialog : public QDialog {
  Q_OBJECT
 public:
  ScanSourceDialog(IScanner& Scanner, std::vector<ScanDevice> Devices, QWidget* Parent = nullptr);
  // The chosen device and settings.
  ScanRequest Request() const;

 private:
  void DeviceChanged();

  IScanner& scanner_;
  std::vector<ScanDevice> devices_;
  ScanDeviceOptions options_;  // of the current device
  QComboBox* device_;
  QComboBox* mode_;
  QComboBox* resolution_;
  QComboBox* source_;
  QLabel* sourceLabel_;
  QLabel* error_;
};

// Runs Work on a worker thread and returns when it has ended; the window's events are handled
// meanwhile.
void RunOffThread(const std::function<void()>& Work);

// Lists the devices, shows the chooser and fills Request; false when cancelled. Error gets a
// reason when no device is found or SANE fails (the chooser is not shown then).
bool ChooseScanSource(QWidget* Owner, IScanner& Scanner, ScanRequest& Request, QString& Error);
