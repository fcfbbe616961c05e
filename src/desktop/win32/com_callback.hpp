#pragma once

// The web view reports every result and event through a small COM interface with one
// Invoke method. Without WRL's helpers here, one template serves them all: a COM object
// that forwards Invoke to a C++ callable.

#include <windows.h>
#include <wrl/client.h>

#include <functional>
#include <utility>

#include "desktop/win32/com_object.hpp"

namespace lockmere::desktop::win32 {

template <typename Interface, typename... Args>
class ComCallback final : public ComObject<Interface> {
 public:
  ComCallback(const IID& iid, std::function<HRESULT(Args...)> body)
      : ComObject<Interface>(iid), body_(std::move(body)) {}

  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
    // No C++ exception may cross back into the web view.
    try {
      return body_(args...);
    } catch (...) {
      return E_FAIL;
    }
  }

 private:
  ~ComCallback() override = default;

  std::function<HRESULT(Args...)> body_;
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
