#include <sane/sane.h>
#include <sane/saneopts.h>

#include <dlfcn.h>
#include <pthread.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "app/services/Scanner.h"

// SANE's backends read the device on threads of their own (SANE's thread helper), which switch
// themselves to asynchronous cancellation and are stopped with pthread_cancel: the test backend
// does so at the end of every page, others on sane_cancel. A thread cancelled asynchronously dies
// wherever it is, inside free() with the allocator's lock held for instance, and that lock is
// never released again: the next allocation or thread creation that needs it waits for ever (a
// scan that stays at 100 %, a program that cannot close). The program therefore keeps every
// thread's cancellation deferred: a cancel takes effect at the thread's next cancellation point
// (the reader's write to its pipe, or its end), where no library lock is held. This definition
// comes before the C library's in the program's symbol search (app/services exports it from
// every program that links it), so the backends loaded later bind to it.
namespace {
using TSetCancelType = int (*)(int, int*);
const TSetCancelType g_setCancelType = reinterpret_cast<TSetCancelType>(dlsym(RTLD_NEXT, "pthread_setcanceltype"));
}  // namespace

extern "C" int pthread_setcanceltype(int Type, int* OldType) {
  if (Type != PTHREAD_CANCEL_DEFERRED && Type != PTHREAD_CANCEL_ASYNCHRONOUS) return EINVAL;
  if (g_setCancelType == nullptr) {
    if (OldType != nullptr) *OldType = PTHREAD_CANCEL_DEFERRED;
    return 0;
  }
  return g_setCancelType(PTHREAD_CANCEL_DEFERRED, OldType);
}

namespace {

// One SANE session: sane_init on construction, sane_exit when it goes.
class SaneSession {
 public:
  SaneSession() {
    SANE_Int version = 0;
    const SANE_Status st = sane_init(&version, nullptr);
    if (st != SANE_STATUS_GOOD) throw std::runtime_error(std::string("The scanner library could not start: ") + sane_strstatus(st));
  }
  ~SaneSession() { sane_exit(); }
  SaneSession(const SaneSession&) = delete;
  SaneSession& operator=(const SaneSession&) = delete;
};

std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The option of that name, or -1.
SANE_Int FindOption(SANE_Handle h, const char* name, const SANE_Option_Descriptor** desc) {
  const SANE_Option_Descriptor* d0 = sane_get_option_descriptor(h, 0);
  SANE_Int count = 0;
  if (d0 == nullptr || sane_control_option(h, 0, SANE_ACTION_GET_VALUE, &count, nullptr) != SANE_STATUS_GOOD) return -1;
  for (SANE_Int i = 1; i < count; ++i) {
    const SANE_Option_Descriptor* d = sane_get_option_descriptor(h, i);
    if (d != nullptr && d->name != nullptr && std::strcmp(d->name, name) == 0) {
      if (desc) *desc = d;
      return i;
    }
  }
  return -1;
}

std::vector<std::string> StringList(const SANE_Option_Descriptor* d) {
  std::vector<std::string> out;
  if (d != nullptr && d->type == SANE_TYPE_STRING && d->constraint_type == SANE_CONSTRAINT_STRING_LIST)
    for (const SANE_String_Const* s = d->constraint.string_list; *s != nullptr; ++s) out.emplace_back(*s);
  return out;
}

std::vector<int> WordList(const SANE_Option_Descriptor* d) {
  std::vector<int> out;
  if (d != nullptr && d->constraint_type == SANE_CONSTRAINT_WORD_LIST)
    for (SANE_Int i = 1; i <= d->constraint.word_list[0]; ++i)
      out.push_back(d->type == SANE_TYPE_FIXED ? int(SANE_UNFIX(d->constraint.word_list[i]) + 0.5) : d->constraint.word_list[i]);
  return out;
}

std::string GetString(SANE_Handle h, SANE_Int n, const SANE_Option_Descriptor* d) {
  std::vector<char> buf(size_t(std::max<SANE_Int>(d->size, 1)) + 1, '\0');
  if (sane_control_option(h, n, SANE_ACTION_GET_VALUE, buf.data(), nullptr) != SANE_STATUS_GOOD) return {};
  return std::string(buf.data());
}

// The device's own name for a requested mode, or empty.
std::string DeviceMode(const std::vector<std::string>& modes, const std::string& wanted) {
  std::vector<std::string> names;
  if (wanted == "Color") names = {"color", "colour", "24bit color"};
  else if (wanted == "Gray") names = {"gray", "grey", "grayscale", "greyscale"};
  else if (wanted == "Lineart") names = {"lineart", "binary", "black & white", "bw"};
  for (const std::string& m : modes)
    if (std::find(names.begin(), names.end(), Lower(m)) != names.end()) return m;
  return {};
}

bool DepthOneOffered(SANE_Handle h) {
  const SANE_Option_Descriptor* d = nullptr;
  if (FindOption(h, SANE_NAME_BIT_DEPTH, &d) < 0) return false;
  const std::vector<int> depths = WordList(d);
  return std::find(depths.begin(), depths.end(), 1) != depths.end();
}

// Sets an option from text; a missing or inactive option is an error when Required.
void SetOption(SANE_Handle h, const std::string& name, const std::string& value) {
  const SANE_Option_Descriptor* d = nullptr;
  const SANE_Int n = FindOption(h, name.c_str(), &d);
  if (n < 0) throw std::runtime_error("The scanner has no option \"" + name + "\".");
  if (!SANE_OPTION_IS_ACTIVE(d->cap) || !SANE_OPTION_IS_SETTABLE(d->cap))
    throw std::runtime_error("The scanner option \"" + name + "\" cannot be set now.");
  SANE_Status st = SANE_STATUS_GOOD;
  SANE_Int info = 0;
  switch (d->type) {
    case SANE_TYPE_BOOL: {
      SANE_Word w = (value == "yes" || value == "true" || value == "1") ? SANE_TRUE : SANE_FALSE;
      st = sane_control_option(h, n, SANE_ACTION_SET_VALUE, &w, &info);
      break;
    }
    case SANE_TYPE_INT: {
      SANE_Word w = SANE_Word(std::stol(value));
      st = sane_control_option(h, n, SANE_ACTION_SET_VALUE, &w, &info);
      break;
    }
    case SANE_TYPE_FIXED: {
      SANE_Word w = SANE_FIX(std::stod(value));
      st = sane_control_option(h, n, SANE_ACTION_SET_VALUE, &w, &info);
      break;
    }
    case SANE_TYPE_STRING: {
      std::vector<char> buf(size_t(std::max<SANE_Int>(d->size, SANE_Int(value.size()) + 1)), '\0');
      std::memcpy(buf.data(), value.data(), value.size());
      st = sane_control_option(h, n, SANE_ACTION_SET_VALUE, buf.data(), &info);
      break;
    }
    default:
      throw std::runtime_error("The scanner option \"" + name + "\" is not a value.");
  }
  if (st != SANE_STATUS_GOOD)
    throw std::runtime_error("The scanner option \"" + name + "\" could not be set to \"" + value + "\": " + sane_strstatus(st));
  // SANE_INFO_RELOAD_OPTIONS needs nothing more: every look-up reads the descriptors again.
}

bool IsFeeder(const std::string& source) {
  const std::string s = Lower(source);
  return s.find("feeder") != std::string::npos || s.find("adf") != std::string::npos ||
         s.find("duplex") != std::string::npos;
}

}  // namespace

int OfferedResolution(const ScanDeviceOptions& o, int Value, int Fallback) {
  if (o.ResolutionStep > 0) {
    const auto offered = [&](int v) {
      return v >= o.ResolutionMin && v <= o.ResolutionMax && (v - o.ResolutionMin) % o.ResolutionStep == 0;
    };
    if (offered(Value)) return Value;
    const int v = std::clamp(Fallback, o.ResolutionMin, o.ResolutionMax);
    return v - (v - o.ResolutionMin) % o.ResolutionStep;
  }
  if (o.Resolutions.empty()) return Value;
  if (std::find(o.Resolutions.begin(), o.Resolutions.end(), Value) != o.Resolutions.end()) return Value;
  return *std::min_element(o.Resolutions.begin(), o.Resolutions.end(),
                           [&](int a, int b) { return std::abs(a - Fallback) < std::abs(b - Fallback); });
}

std::vector<ScanDevice> SaneScanner::ListDevices() {
  RefuseWhileScanning();
  SaneSession session;
  const SANE_Device** list = nullptr;
  const SANE_Status st = sane_get_devices(&list, SANE_FALSE);
  if (st != SANE_STATUS_GOOD) throw std::runtime_error(std::string("The scanners could not be listed: ") + sane_strstatus(st));
  std::vector<ScanDevice> out;
  for (const SANE_Device** d = list; d != nullptr && *d != nullptr; ++d)
    out.push_back({(*d)->name ? (*d)->name : "", (*d)->vendor ? (*d)->vendor : "", (*d)->model ? (*d)->model : "",
                   (*d)->type ? (*d)->type : ""});
  return out;
}

ScanDeviceOptions SaneScanner::DeviceOptions(const std::string& Device) {
  RefuseWhileScanning();
  SaneSession session;
  SANE_Handle h = nullptr;
  const SANE_Status st = sane_open(Device.c_str(), &h);
  if (st != SANE_STATUS_GOOD) throw std::runtime_error("The scanner " + Device + " could not be opened: " + sane_strstatus(st));
  ScanDeviceOptions o;
  const SANE_Option_Descriptor* d = nullptr;
  SANE_Int n = FindOption(h, SANE_NAME_SCAN_MODE, &d);
  if (n >= 0) {
    const std::vector<std::string> modes = StringList(d);
    for (const char* m : {"Color", "Gray", "Lineart"})
      if (!DeviceMode(modes, m).empty() || (std::string(m) == "Lineart" && !DeviceMode(modes, "Gray").empty() && DepthOneOffered(h)))
        o.Modes.emplace_back(m);
    const std::string current = GetString(h, n, d);
    for (const char* m : {"Color", "Gray", "Lineart"})
      if (DeviceMode({current}, m) == current && !current.empty()) o.DefaultMode = m;
  }
  n = FindOption(h, SANE_NAME_SCAN_RESOLUTION, &d);
  if (n >= 0) {
    if (d->constraint_type == SANE_CONSTRAINT_RANGE) {
      const bool fixed = d->type == SANE_TYPE_FIXED;
      auto v = [&](SANE_Word w) { return fixed ? int(SANE_UNFIX(w) + 0.5) : int(w); };
      o.ResolutionMin = v(d->constraint.range->min);
      o.ResolutionMax = std::max(o.ResolutionMin, v(d->constraint.range->max));
      o.ResolutionStep = std::max(1, v(d->constraint.range->quant));
    } else {
      o.Resolutions = WordList(d);
    }
    // The device's own value. One outside what the device offers (a backend without its
    // configuration file may report a fraction of a dot per inch) is no choice at all: then the
    // offered value nearest to a document resolution of 300 dpi is taken instead of the lowest,
    // which would give a page of a few pixels.
    SANE_Word w = 0;
    if (sane_control_option(h, n, SANE_ACTION_GET_VALUE, &w, nullptr) == SANE_STATUS_GOOD)
      o.DefaultResolution = d->type == SANE_TYPE_FIXED ? int(SANE_UNFIX(w) + 0.5) : int(w);
    o.DefaultResolution = OfferedResolution(o, o.DefaultResolution, ScanDocumentResolution);
  }
  n = FindOption(h, SANE_NAME_SCAN_SOURCE, &d);
  if (n >= 0) {
    o.Sources = StringList(d);
    o.DefaultSource = GetString(h, n, d);
  }
  sane_close(h);
  return o;
}

void SaneScanner::RefuseWhileScanning() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (running_) throw std::runtime_error("The scanner is still ending the previous scan. Please try again in a moment.");
}

void SaneScanner::Cancel() {
  // Tried for 200 ms at most. Not had: the scan is closing its device (which stops it) and holds
  // it there. (A wait of its own rather than a timed lock: the timed lock of the C++ library locks
  // through pthread_mutex_clocklock, which the thread checker of the test builds does not see.)
  std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
  while (!lock.try_lock()) {
    if (std::chrono::steady_clock::now() >= deadline) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!running_) return;
  cancelled_ = true;
  if (handle_ != nullptr) sane_cancel(static_cast<SANE_Handle>(handle_));
}

ScanOutcome SaneScanner::Acquire(const ScanRequest& Request, const std::function<void(PageBitmap)>& OnPage,
                                 const std::function<void(int Page, int Percent)>& Progress) {
  ScanOutcome out;
  auto isCancelled = [&] {
    std::lock_guard<std::mutex> lock(mutex_);
    return cancelled_;
  };
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (running_) {
      out.Result = ScanOutcome::Failed;
      out.Message = "The scanner is still ending the previous scan. Please try again in a moment.";
      return out;
    }
    running_ = true;
  }
  // The cancel request ends with this call, on every path.
  struct CancelReset {
    SaneScanner* self;
    ~CancelReset() {
      std::lock_guard<std::mutex> lock(self->mutex_);
      self->cancelled_ = false;
      self->running_ = false;
    }
  } reset{this};
  SANE_Handle h = nullptr;
  try {
    SaneSession session;
    SANE_Status st = sane_open(Request.Device.c_str(), &h);
    if (st != SANE_STATUS_GOOD) throw std::runtime_error("The scanner " + Request.Device + " could not be opened: " + sane_strstatus(st));
    {
      std::lock_guard<std::mutex> lock(mutex_);
      handle_ = h;
    }
    // The handle is closed on every path below, under the lock that Cancel takes.
    struct Closer {
      SaneScanner* self;
      SANE_Handle h;
      ~Closer() {
        std::lock_guard<std::mutex> lock(self->mutex_);
        sane_cancel(h);
        sane_close(h);
        self->handle_ = nullptr;
      }
    } closer{this, h};

    if (!Request.Mode.empty()) {
      const SANE_Option_Descriptor* d = nullptr;
      if (FindOption(h, SANE_NAME_SCAN_MODE, &d) < 0) throw std::runtime_error("The scanner has no scan modes.");
      const std::vector<std::string> modes = StringList(d);
      std::string name = DeviceMode(modes, Request.Mode);
      if (!name.empty()) {
        SetOption(h, SANE_NAME_SCAN_MODE, name);
        if (Request.Mode != "Lineart" && FindOption(h, SANE_NAME_BIT_DEPTH, &d) >= 0 && SANE_OPTION_IS_ACTIVE(d->cap)) {
          const std::vector<int> depths = WordList(d);
          if (std::find(depths.begin(), depths.end(), 8) != depths.end()) SetOption(h, SANE_NAME_BIT_DEPTH, "8");
        }
      } else if (Request.Mode == "Lineart" && !DeviceMode(modes, "Gray").empty() && DepthOneOffered(h)) {
        SetOption(h, SANE_NAME_SCAN_MODE, DeviceMode(modes, "Gray"));
        SetOption(h, SANE_NAME_BIT_DEPTH, "1");
      } else {
        throw std::runtime_error("The scanner does not offer the mode " + Request.Mode + ".");
      }
    }
    if (Request.Resolution > 0) SetOption(h, SANE_NAME_SCAN_RESOLUTION, std::to_string(Request.Resolution));
    std::string source = Request.Source;
    if (!source.empty()) SetOption(h, SANE_NAME_SCAN_SOURCE, source);
    else {
      const SANE_Option_Descriptor* d = nullptr;
      const SANE_Int n = FindOption(h, SANE_NAME_SCAN_SOURCE, &d);
      if (n >= 0 && SANE_OPTION_IS_ACTIVE(d->cap)) source = GetString(h, n, d);
    }
    for (const auto& [name, value] : Request.Extra) SetOption(h, name, value);
    const bool feeder = IsFeeder(source);

    std::vector<uint8_t> buffer(64 * 1024);
    for (int page = 0;; ++page) {
      if (isCancelled()) {
        out.Result = ScanOutcome::Cancelled;
        return out;
      }
      st = sane_start(h);
      if (st == SANE_STATUS_NO_DOCS && page > 0) break;  // the feeder is empty: the run is over
      if (st == SANE_STATUS_CANCELLED || isCancelled()) {
        out.Result = ScanOutcome::Cancelled;
        return out;
      }
      if (st != SANE_STATUS_GOOD) throw std::runtime_error(std::string("The scan could not start: ") + sane_strstatus(st));
      std::vector<ScanFrame> frames;
      for (;;) {
        SANE_Parameters p{};
        st = sane_get_parameters(h, &p);
        if (st != SANE_STATUS_GOOD) throw std::runtime_error(std::string("The scanner gave no image parameters: ") + sane_strstatus(st));
        if (p.bytes_per_line <= 0 || p.pixels_per_line <= 0)
          throw std::runtime_error("The scanner gave an image without width.");
        if (p.lines > 0 && !PageBitmap::FitsBudget(p.pixels_per_line, p.lines))
          throw EPageBitmapBudget("The scanned image of " + std::to_string(p.pixels_per_line) + " x " +
                                  std::to_string(p.lines) + " pixels is larger than the bitmap budget.");
        ScanFrame f;
        f.Format = int(p.format);
        f.BytesPerLine = p.bytes_per_line;
        f.PixelsPerLine = p.pixels_per_line;
        f.Depth = p.depth;
        const int64_t expected = p.lines > 0 ? int64_t{p.lines} * p.bytes_per_line : 0;
        if (expected > 0) f.Bytes.reserve(size_t(expected));
        for (;;) {
          SANE_Int len = 0;
          st = sane_read(h, buffer.data(), SANE_Int(buffer.size()), &len);
          if (st == SANE_STATUS_EOF) break;
          if (st == SANE_STATUS_CANCELLED || isCancelled()) {
            out.Result = ScanOutcome::Cancelled;
            return out;
          }
          if (st != SANE_STATUS_GOOD) throw std::runtime_error(std::string("The scan failed: ") + sane_strstatus(st));
          f.Bytes.insert(f.Bytes.end(), buffer.begin(), buffer.begin() + len);
          if (expected <= 0 && !PageBitmap::FitsBudget(p.pixels_per_line, int64_t(f.Bytes.size()) / p.bytes_per_line + 1))
            throw EPageBitmapBudget("The scanned image is larger than the bitmap budget.");
          if (expected > 0 && int64_t(f.Bytes.size()) > expected) f.Bytes.resize(size_t(expected));
          if (Progress && expected > 0) Progress(page + 1, int(std::min<int64_t>(100, int64_t(f.Bytes.size()) * 100 / expected)));
        }
        // A cancelled device may end the frame early with EOF: its data is not a page.
        if (isCancelled()) {
          out.Result = ScanOutcome::Cancelled;
          return out;
        }
        f.Lines = int(int64_t(f.Bytes.size()) / p.bytes_per_line);
        frames.push_back(std::move(f));
        if (p.last_frame) break;
        st = sane_start(h);
        if (st == SANE_STATUS_CANCELLED || isCancelled()) {
          out.Result = ScanOutcome::Cancelled;
          return out;
        }
        if (st != SANE_STATUS_GOOD) throw std::runtime_error(std::string("The next frame could not start: ") + sane_strstatus(st));
      }
      OnPage(PageFromScanFrames(frames));
      ++out.Pages;
      if (!feeder) break;
    }
  } catch (const std::exception& e) {
    out.Result = isCancelled() ? ScanOutcome::Cancelled : ScanOutcome::Failed;
    out.Message = e.what();
  }
  return out;
}

PageBitmap PageFromScanFrames(const std::vector<ScanFrame>& Frames) {
  if (Frames.empty()) throw std::runtime_error("The scanner sent no image.");
  const ScanFrame& first = Frames.front();
  const int w = first.PixelsPerLine;
  int h = first.Lines;
  for (const ScanFrame& f : Frames) {
    if (f.PixelsPerLine != w) throw std::runtime_error("The frames of the scanned image differ in width.");
    if (f.Depth != 1 && f.Depth != 8 && f.Depth != 16) throw std::runtime_error("The scanner sent samples of an unknown depth.");
    h = std::min(h, f.Lines);
  }
  if (h <= 0) throw std::runtime_error("The scanner sent an empty image.");
  const bool bigEndian = [] {
    const uint16_t one = 1;
    uint8_t b;
    std::memcpy(&b, &one, 1);
    return b == 0;
  }();
  // Sample k of row y of a frame with s samples per pixel, as a byte (1-bit samples: 0 or 255).
  auto sample = [&](const ScanFrame& f, int y, int64_t k) -> uint8_t {
    const uint8_t* row = f.Bytes.data() + int64_t{y} * f.BytesPerLine;
    if (f.Depth == 8) return row[k];
    if (f.Depth == 16) return row[k * 2 + (bigEndian ? 0 : 1)];
    return ((row[k / 8] >> (7 - k % 8)) & 1) ? 255 : 0;
  };
  auto needBytes = [&](const ScanFrame& f, int spp) {
    const int64_t need = (int64_t{w} * spp * f.Depth + 7) / 8;
    if (f.BytesPerLine < need) throw std::runtime_error("The scanner's line length is too short for its width.");
  };

  if (Frames.size() == 1 && first.Format == SANE_FRAME_GRAY && first.Depth == 1) {
    needBytes(first, 1);
    PageBitmap page(w, h, true);
    const size_t rowBytes = size_t((w + 7) / 8);
    for (int y = 0; y < h; ++y) {
      std::memcpy(page.Row(y), first.Bytes.data() + int64_t{y} * first.BytesPerLine, rowBytes);
      if (w % 8) page.Row(y)[rowBytes - 1] &= uint8_t(0xFF00 >> (w % 8));
    }
    return page;
  }
  if (Frames.size() == 1 && first.Format == SANE_FRAME_GRAY) {
    // 8- and 16-bit samples are intensities: a grey page, one byte per pixel.
    needBytes(first, 1);
    PageBitmap page(w, h, PageKind::Grey);
    for (int y = 0; y < h; ++y) {
      uint8_t* d = page.Row(y);
      for (int x = 0; x < w; ++x) d[x] = sample(first, y, x);
    }
    return page;
  }
  PageBitmap page(w, h, PageKind::Colour);
  if (Frames.size() == 1 && first.Format == SANE_FRAME_RGB) {
    needBytes(first, 3);
    for (int y = 0; y < h; ++y) {
      uint8_t* d = page.Row(y);
      for (int x = 0; x < w; ++x) {
        d[x * 3 + 2] = sample(first, y, int64_t{x} * 3);
        d[x * 3 + 1] = sample(first, y, int64_t{x} * 3 + 1);
        d[x * 3 + 0] = sample(first, y, int64_t{x} * 3 + 2);
      }
    }
    return page;
  }
  // Separate red, green and blue frames, in any order.
  bool seen[3] = {false, false, false};
  for (const ScanFrame& f : Frames) {
    int channel;
    if (f.Format == SANE_FRAME_RED) channel = 2;
    else if (f.Format == SANE_FRAME_GREEN) channel = 1;
    else if (f.Format == SANE_FRAME_BLUE) channel = 0;
    else throw std::runtime_error("The scanner sent frames of an unknown kind.");
    needBytes(f, 1);
    seen[channel] = true;
    for (int y = 0; y < h; ++y) {
      uint8_t* d = page.Row(y);
      for (int x = 0; x < w; ++x) d[x * 3 + channel] = sample(f, y, x);
    }
  }
  if (!(seen[0] && seen[1] && seen[2])) throw std::runtime_error("The scanner did not send all three colour frames.");
  return page;
}
