/*
 * Builds the dialog that picks a scanner and its mode, resolution and source before a scan.
 * Choosing a device clears those choices and starts a job that reads the device's options. The
 * device list and the Scan button stay disabled until the job's Done either shows the options or
 * writes the error. Request then turns the current choices into a ScanRequest.
 */
#include "app/ui/ScanSourceDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QIntValidator>
#include <QLabel>
#include <QPushButton>
#include <QPointer>

#include <algorithm>
#include <exception>

#include <memory>

#include "app/ui/JobRunner.h"

ScanSourceDialog::ScanSourceDialog(IScanner& Scanner, std::vector<ScanDevice> Devices, TJobRunner& Jobs, QWidget* Parent)
    : QDialog(Parent), scanner_(Scanner), jobs_(Jobs), devices_(std::move(Devices)) {
  setObjectName(QStringLiteral("ScanSourceDialog"));
  setWindowTitle(tr("Select Source"));
  auto* form = new QFormLayout(this);
  device_ = new QComboBox(this);
  device_->setObjectName(QStringLiteral("ComboScanDevice"));
  for (const ScanDevice& d : devices_) {
    QString text = QString::fromStdString(d.Vendor + " " + d.Model).trimmed();
    if (!d.Type.empty()) text += " (" + QString::fromStdString(d.Type) + ")";
    // The item's data is the device's Name, which DeviceChanged and Request read back.
    device_->addItem(text + " - " + QString::fromStdString(d.Name), QString::fromStdString(d.Name));
  }
  mode_ = new QComboBox(this);
  mode_->setObjectName(QStringLiteral("ComboScanMode"));
  resolution_ = new QComboBox(this);
  resolution_->setObjectName(QStringLiteral("ComboScanResolution"));
  source_ = new QComboBox(this);
  source_->setObjectName(QStringLiteral("ComboScanSource"));
  error_ = new QLabel(this);
  error_->setWordWrap(true);
  form->addRow(tr("Device:"), device_);
  form->addRow(tr("Mode:"), mode_);
  form->addRow(tr("Resolution (dpi):"), resolution_);
  sourceLabel_ = new QLabel(tr("Source:"), this);
  form->addRow(sourceLabel_, source_);
  form->addRow(error_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  ok_ = buttons->button(QDialogButtonBox::Ok);
  ok_->setText(tr("Scan"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  form->addRow(buttons);
  connect(device_, &QComboBox::currentIndexChanged, this, [this] { DeviceChanged(); });
  // Fills the choices for the device selected first.
  DeviceChanged();
}

void ScanSourceDialog::DeviceChanged() {
  mode_->clear();
  resolution_->clear();
  source_->clear();
  error_->clear();
  const QString name = device_->currentData().toString();
  // With no devices there is nothing to read, and the fields stay empty.
  if (name.isEmpty()) return;
  options_ = {};
  // The choices are read by a job; the fields and Scan wait until they are shown.
  auto options = std::make_shared<ScanDeviceOptions>();
  auto failure = std::make_shared<std::string>();
  for (QWidget* w : {static_cast<QWidget*>(device_), static_cast<QWidget*>(ok_)}) w->setEnabled(false);
  // The dialog may be closed before the job ends, so Done checks this pointer before touching any
  // field.
  QPointer<ScanSourceDialog> self(this);
  TJobRunner::TJob job;
  job.Scope = TJobScope::ScanPages;
  // The job writes only into the shared options and failure, and turns a thrown exception into its
  // message, so Done can show that message in error_.
  job.Work = [&scanner = scanner_, name, options, failure] {
    try {
      *options = scanner.DeviceOptions(name.toStdString());
    } catch (const std::exception& e) {
      *failure = e.what();
    }
  };
  job.Done = [self, options, failure] {
    if (!self) return;
    self->device_->setEnabled(true);
    self->ok_->setEnabled(true);
    if (!failure->empty()) self->error_->setText(QString::fromStdString(*failure));
    else self->ShowOptions(*options);
  };
  // When the job does not start, Done never runs; the controls are enabled again so the dialog can
  // still be used or closed.
  if (!jobs_.Start(std::move(job))) {
    device_->setEnabled(true);
    ok_->setEnabled(true);
  }
}

void ScanSourceDialog::ShowOptions(const ScanDeviceOptions& o) {
  options_ = o;
  for (const std::string& m : o.Modes) mode_->addItem(QString::fromStdString(m));
  mode_->setCurrentText(QString::fromStdString(o.DefaultMode));
  std::vector<int> values = o.Resolutions;
  // A step above 0 means a range: the combo becomes editable and lists the minimum, maximum and
  // default plus each standard value the device takes as it is. For a range of 100 to 600 with
  // default 300, 300 can be added twice and is kept once after the sort.
  const bool range = o.ResolutionStep > 0;
  resolution_->setEditable(range);
  if (range) {
    values = {o.ResolutionMin, o.ResolutionMax, o.DefaultResolution};
    for (int v : {50, 75, 100, 150, 200, 300, 400, 600, 1200, 2400, 4800})
      if (OfferedResolution(o, v, v) == v) values.push_back(v);
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    resolution_->setValidator(new QIntValidator(o.ResolutionMin, o.ResolutionMax, resolution_));
  }
  for (int v : values) resolution_->addItem(QString::number(v), v);
  // When the default is not in the list, findData gives -1 and the first item stays selected.
  const int at = resolution_->findData(o.DefaultResolution);
  if (at >= 0) resolution_->setCurrentIndex(at);
  for (const std::string& s : o.Sources) source_->addItem(QString::fromStdString(s));
  source_->setCurrentText(QString::fromStdString(o.DefaultSource));
  // The Source row is hidden for devices that report no sources.
  source_->setVisible(!o.Sources.empty());
  sourceLabel_->setVisible(!o.Sources.empty());
}

ScanRequest ScanSourceDialog::Request() const {
  ScanRequest r;
  r.Device = device_->currentData().toString().toStdString();
  r.Mode = mode_->currentText().toStdString();
  // A typed value (a range device) is taken when the device offers it, else the nearest it does.
  bool typed = false;
  const int value = resolution_->currentText().trimmed().toInt(&typed);
  // A text that does not read as a number falls back to the selected item's data.
  r.Resolution = typed ? OfferedResolution(options_, value, value) : resolution_->currentData().toInt();
  r.Source = source_->currentText().toStdString();
  return r;
}
