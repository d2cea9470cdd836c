#pragma once
// A password on its way to the engine: a copy that is overwritten when it goes.
#include <string>

class TSecret {
 public:
  explicit TSecret(std::u16string Text) : text_(std::move(Text)) {}
  ~TSecret() {
    volatile char16_t* p = text_.data();
    for (size_t i = 0; i < text_.size(); ++i) p[i] = 0;
  }
  TSecret(const TSecret&) = delete;
  TSecret& operator=(const TSecret&) = delete;
  const std::u16string& Text() const { return text_; }

 private:
  std::u16string text_;
};
