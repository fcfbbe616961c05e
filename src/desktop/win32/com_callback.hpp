#pragma once

// The web view reports every result and event through a small COM interface with one
// Invoke method. Without WRL's helpers here, one template serves them all: a heap object
// with its own reference count that forwards Invoke to a C++ callable.

#include <windows.h>
#include <unknwn.h>
#include <wrl/client.h>

#include <atomic>
#include <functional>
#include <utility>

namespace lockmere::desktop::win32 {

template <typename Interface, typename... Args>
class ComCallback final : public Interface {
 public:
  ComCallback(const IID& iid, std::function<HRESULT(Args...)> body)
      : iid_(iid), body_(std::move(body)) {}
  ComCallback(const ComCallback&) = delete;
  ComCallback& operator=(const ComCallback&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(riid, iid_) || IsEqualIID(riid, IID_IUnknown)) {
      *out = static_cast<Interface*>(this);
      AddRef();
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
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
    // No C++ exception may cross back into the web view.
    try {
      return body_(args...);
    } catch (...) {
      return E_FAIL;
    }
  }

 private:
  ~ComCallback() = default;

  const IID& iid_;
  std::function<HRESULT(Args...)> body_;
  std::atomic<ULONG> references_{1};
};

// The ComCallback type for an interface, read off its Invoke method.
template <typename Interface, typename Method = decltype(&Interface::Invoke)>
struct CallbackFor;
template <typename Interface, typename Owner, typename... Args>
struct CallbackFor<Interface, HRESULT (STDMETHODCALLTYPE Owner::*)(Args...)> {
  using type = ComCallback<Interface, Args...>;
};

// A new handler object, owned by the returned pointer (its one reference).
template <typename Interface, typename Body>
Microsoft::WRL::ComPtr<Interface> make_callback(const IID& iid, Body&& body) {
  Microsoft::WRL::ComPtr<Interface> handler;
  handler.Attach(new typename CallbackFor<Interface>::type(iid, std::forward<Body>(body)));
  return handler;
}

}  // namespace lockmere::desktop::win32
