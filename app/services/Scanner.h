#pragma once
// IScanner: the scanners and cameras the "Scan" command acquires pages from, and SaneScanner, its
// implementation over SANE. Every call opens its own SANE session (sane_init ... sane_exit), so the
// calls may run on a worker thread; Cancel may be called from any thread while Acquire runs.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/core/PageBitmap.h"

struct ScanDevice {
  std::string Name, Vendor, Model, Type;
};

// What the chooser offers for one device. Modes are among "Color", "Gray" and "Lineart" (line art
// also where the device scans grey at 1 bit); resolutions are a list, or a range when
// ResolutionStep > 0 (values ResolutionMin, ResolutionMin + step, ... ResolutionMax).
// DefaultResolution is the device's own value, or, when the device reports a value it does not
// offer, the offered value nearest to ScanDocumentResolution.
constexpr int ScanDocumentResolution = 300;
struct ScanDeviceOptions {
  std::vector<std::string> Modes;
  std::string DefaultMode;
  std::vector<int> Resolutions;
  int ResolutionMin = 0, ResolutionMax = 0, ResolutionStep = 0;
  int DefaultResolution = 0;
  std::vector<std::string> Sources;  // empty when the device has no source option
  std::string DefaultSource;
};

// Value when the device offers it (in its list, or in its range on its step), else the offered
// value nearest to Fallback; Value itself when the device offers no resolutions.
int OfferedResolution(const ScanDeviceOptions& Options, int Value, int Fallback);

struct ScanRequest {
  std::string Device;
  std::string Mode;        // "Color", "Gray" or "Lineart"; empty keeps the device's
  int Resolution = 0;      // dots per inch; 0 keeps the device's
  std::string Source;      // empty keeps the device's
  // Extra options set by name before the scan, after the ones above (as SANE parses them:
  // integers, fixed-point numbers, "yes"/"no" for booleans, or strings).
  std::vector<std::pair<std::string, std::string>> Extra;
};

struct ScanOutcome {
  enum Status { Done, Cancelled, Failed };
  Status Result = Done;
  int Pages = 0;          // pages delivered
  std::string Message;    // why it failed
};

class IScanner {
 public:
  virtual ~IScanner() = default;
  // The devices SANE finds (may take seconds with network backends). Raises std::runtime_error
  // when SANE cannot start.
  virtual std::vector<ScanDevice> ListDevices() = 0;
  // The mode, resolution and source choices of a device. Raises std::runtime_error when the
  // device cannot be opened.
  virtual ScanDeviceOptions DeviceOptions(const std::string& Device) = 0;
  // Scans one page, or every page a document feeder holds (until it reports no more documents),
  // handing each to OnPage as it is complete. Progress gets 0..100 for the current page.
  virtual ScanOutcome Acquire(const ScanRequest& Request, const std::function<void(PageBitmap)>& OnPage,
                              const std::function<void(int Page, int Percent)>& Progress) = 0;
  // Stops a running Acquire (it returns Cancelled); does nothing when none runs, so a late
  // request never cancels the next scan.
  virtual void Cancel() = 0;
};

class SaneScanner : public IScanner {
 public:
  std::vector<ScanDevice> ListDevices() override;
  ScanDeviceOptions DeviceOptions(const std::string& Device) override;
  ScanOutcome Acquire(const ScanRequest& Request, const std::function<void(PageBitmap)>& OnPage,
                      const std::function<void(int Page, int Percent)>& Progress) override;
  void Cancel() override;

 private:
  // Raises std::runtime_error while an Acquire that was let go still runs: SANE is one session per
  // process, so nothing else may start it meanwhile.
  void RefuseWhileScanning();
  // Held around every SANE call on the open device and the flags. Cancel waits for it a short
  // while only: a device stuck in closing never holds the window.
  std::mutex mutex_;
  void* handle_ = nullptr;  // the open device during Acquire
  bool running_ = false;    // an Acquire runs; Cancel does nothing otherwise
  bool cancelled_ = false;
};

// Builds a page from the frames of one SANE image (exposed for tests): the parameters of each
// frame and its bytes. Format codes and fields are SANE's (SANE_Frame values: 0 grey, 1 RGB, 2 red,
// 3 green, 4 blue). Grey at 1 bit becomes a bilevel page (SANE's 1 is black), grey at 8 or 16
// bits a grey page, colour a colour page (16-bit samples in host order give their high byte). Raises
// std::runtime_error on frames it cannot use and EPageBitmapBudget when the page is too large.
struct ScanFrame {
  int Format = 0;
  int BytesPerLine = 0;
  int PixelsPerLine = 0;
  int Lines = 0;  // as received (bytes / BytesPerLine when the device did not know the height)
  int Depth = 8;
  std::vector<uint8_t> Bytes;
};
PageBitmap PageFromScanFrames(const std::vector<ScanFrame>& Frames);
