#pragma once
// The scanner chooser of the "Scan" command: the devices SANE finds (scanners and cameras) with
// the mode, resolution and source each offers. The resolution starts at the device's own value;
// a device with a range of resolutions lists its ends and the usual values between them, and
// any value of the range may be typed. Each device's choices are read by a job (they may take
// seconds) while the chooser stays responsive; its fields wait meanwhile.
#include <QDialog>

#include <vector>

#include "app/services/Scanner.h"

class TJobRunner;

class QComboBox;
class QLabel;
class QPushButton;

class ScanSourceDialog : public QDialog {
  Q_OBJECT
 public:
  ScanSourceDialog(IScanner& Scanner, std::vector<ScanDevice> Devices, TJobRunner& Jobs, QWidget* Parent = nullptr);
  // The chosen device and settings.
  ScanRequest Request() const;

 private:
  void DeviceChanged();

  void ShowOptions(const ScanDeviceOptions& O);

  IScanner& scanner_;
  TJobRunner& jobs_;
  QPushButton* ok_;
  std::vector<ScanDevice> devices_;
  ScanDeviceOptions options_;  // of the current device
  QComboBox* device_;
  QComboBox* mode_;
  QComboBox* resolution_;
  QComboBox* source_;
  QLabel* sourceLabel_;
  QLabel* error_;
};
