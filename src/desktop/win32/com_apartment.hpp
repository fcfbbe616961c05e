#pragma once

// COM for the window's thread: the shell's dialogs and the web view both need a
// single-threaded apartment on the thread that owns the window.

#include <windows.h>
// After windows.h, which it needs.
#include <objbase.h>

#include <string>

#include "common/result.hpp"

namespace lockmere::desktop::win32 {

// Joins the calling thread to a single-threaded apartment for as long as it lives, and
// leaves it again only if it was this object that joined. A thread already in a
// single-threaded apartment is fine; one that chose the multi-threaded apartment is not.
class ComApartment {
 public:
  ComApartment();
  ~ComApartment();
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

  // Whether the thread is in a single-threaded apartment now; the error names why not.
  Status ready() const;

 private:
  HRESULT joined_;
};

// The system's message for a failed HRESULT, in the "{message} (os error {code})" form of
// every other system error. Win32 errors wrapped in an HRESULT keep their own code.
std::string hresult_text(HRESULT result);

// Releases a COM interface when it goes out of scope.
template <class Interface>
class ComPtr {
 public:
  ComPtr() = default;
  ~ComPtr() { reset(); }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ComPtr(ComPtr&& other) noexcept : pointer_(other.pointer_) { other.pointer_ = nullptr; }
  ComPtr& operator=(ComPtr&& other) noexcept {
    if (this != &other) {
      reset();
      pointer_ = other.pointer_;
      other.pointer_ = nullptr;
    }
    return *this;
  }

  Interface* get() const { return pointer_; }
  Interface* operator->() const { return pointer_; }
  explicit operator bool() const { return pointer_ != nullptr; }

  // For calls that hand out a new reference: releases the current one first.
  Interface** put() {
    reset();
    return &pointer_;
  }
  void** put_void() { return reinterpret_cast<void**>(put()); }

  void reset() {
    if (pointer_ != nullptr) pointer_->Release();
    pointer_ = nullptr;
  }

 private:
  Interface* pointer_ = nullptr;
};

}  // namespace lockmere::desktop::win32
