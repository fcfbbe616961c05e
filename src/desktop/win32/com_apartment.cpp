/*
 * Keeps the result of CoInitializeEx for the object's whole life, so that ready() can still
 * explain a failed join later and the destructor knows whether it has a call to balance.
 */
#include "desktop/win32/com_apartment.hpp"

#include "platform/error_text.hpp"

namespace lockmere::desktop::win32 {

ComApartment::ComApartment()
    : joined_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}

ComApartment::~ComApartment() {
  // S_FALSE (already joined) counts too: every successful call is balanced.
  if (SUCCEEDED(joined_)) CoUninitialize();
}

Status ComApartment::ready() const {
  if (SUCCEEDED(joined_)) return {};
  if (joined_ == RPC_E_CHANGED_MODE)
    return fail("The dialogs need a single-threaded apartment, and this thread is in the "
                "multi-threaded one.");
  return fail(hresult_text(joined_));
}

std::string hresult_text(HRESULT result) {
  // The facility marks a wrapped Win32 error, and HRESULT_CODE keeps its low 16 bits: 0x80070005
  // is reported as error 5.
  if (HRESULT_FACILITY(result) == FACILITY_WIN32)
    return platform::win32_error_text(static_cast<unsigned long>(HRESULT_CODE(result)));
  return platform::win32_error_text(static_cast<unsigned long>(result));
}

}  // namespace lockmere::desktop::win32
