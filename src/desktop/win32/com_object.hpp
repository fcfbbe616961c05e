#pragma once

// The reference counting and interface lookup every small COM object of ours needs: a heap
// object with its own count, answering IUnknown and the one interface it implements (and
// any other a subclass says it answers).

#include <windows.h>
// After windows.h, which it needs.
#include <unknwn.h>

#include <atomic>

namespace lockmere::desktop::win32 {

template <typename Interface>
class ComObject : public Interface {
 public:
  explicit ComObject(const IID& iid) : iid_(iid) {}
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, iid_) || answers(riid)) {
      *out = static_cast<Interface*>(this);
      this->AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  // Only Release() ends the object.
  virtual ~ComObject() = default;
  // Further interfaces this object answers as `Interface`.
  virtual bool answers(REFIID) const { return false; }

 private:
  const IID iid_;
  std::atomic<ULONG> references_{1};
};

}  // namespace lockmere::desktop::win32
