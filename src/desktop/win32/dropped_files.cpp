/*
 * Carries dropped files from the page to native paths in two halves. Script in the page catches
 * the drop and posts its File objects along with a message; native code then walks the objects
 * attached to that message and asks each file for its path. The walk stops at the first failing
 * call, so the caller gets a complete list or an error, not part of a list.
 */
#include "desktop/win32/dropped_files.hpp"

#include <windows.h>
// After windows.h, which it needs.
#include <WebView2.h>

#include "desktop/win32/com_apartment.hpp"
#include "platform/wide_text.hpp"

namespace lockmere::desktop::win32 {

Result<std::vector<std::string>> dropped_paths(ICoreWebView2WebMessageReceivedEventArgs* args) {
  if (args == nullptr) return fail("The drop message is missing.");
  ComPtr<ICoreWebView2WebMessageReceivedEventArgs2> with_objects;
  if (FAILED(args->QueryInterface(IID_ICoreWebView2WebMessageReceivedEventArgs2,
                                  with_objects.put_void())))
    return fail("This WebView2 runtime cannot hand over dropped files; please update it.");
  ComPtr<ICoreWebView2ObjectCollectionView> objects;
  HRESULT result = with_objects->get_AdditionalObjects(objects.put());
  if (FAILED(result)) return fail(hresult_text(result));
  std::vector<std::string> paths;
  // Success without a collection means that nothing was attached, which is an empty list and not
  // an error.
  if (!objects) return paths;
  UINT32 count = 0;
  result = objects->get_Count(&count);
  if (FAILED(result)) return fail(hresult_text(result));
  for (UINT32 i = 0; i < count; ++i) {
    ComPtr<IUnknown> object;
    result = objects->GetValueAtIndex(i, object.put());
    if (FAILED(result)) return fail(hresult_text(result));
    ComPtr<ICoreWebView2File> file;
    if (!object || FAILED(object->QueryInterface(IID_ICoreWebView2File, file.put_void())))
      continue;
    LPWSTR path = nullptr;
    result = file->get_Path(&path);
    if (FAILED(result)) return fail(hresult_text(result));
    // The path is copied as UTF-8 before its buffer, which get_Path leaves to the caller, is
    // freed; CoTaskMemFree accepts null.
    if (path != nullptr && *path != L'\0') paths.push_back(platform::to_utf8(path));
    CoTaskMemFree(path);
  }
  return paths;
}

// The listeners are registered for the capture phase on window, so they run before handlers on the
// elements below. The depth counter pairs enters with leaves: entering the window makes it 1 and
// reports "drag-enter", crossing into a child makes it 2 and then 1 again without a report, and
// leaving makes it 0 and reports "drag-leave". A drop resets it by hand, because no dragleave
// follows a drop.
std::string_view drop_forwarding_script() {
  // Captured before the page's scripts run, like the bridge itself.
  static constexpr std::string_view kScript = R"JS((() => {
  'use strict';
  const webview = window.chrome && window.chrome.webview;
  if (!webview || typeof webview.postMessageWithAdditionalObjects !== 'function') return;
  const postWithObjects = webview.postMessageWithAdditionalObjects.bind(webview);
  const deliver = (event) => {
    const to = window.__lockmereDeliver;
    if (typeof to === 'function') to(event, {});
  };
  const carriesFiles = (event) =>
    !!event.dataTransfer && Array.prototype.includes.call(event.dataTransfer.types, 'Files');
  // dragenter and dragleave fire for every element crossed; only the window's edge counts.
  let depth = 0;
  window.addEventListener('dragenter', (event) => {
    if (!carriesFiles(event)) return;
    event.preventDefault();
    if (depth++ === 0) deliver('drag-enter');
  }, true);
  window.addEventListener('dragleave', (event) => {
    if (!carriesFiles(event) || depth === 0) return;
    if (--depth === 0) deliver('drag-leave');
  }, true);
  window.addEventListener('dragover', (event) => {
    if (!carriesFiles(event)) return;
    event.preventDefault();
    event.dataTransfer.dropEffect = 'copy';
  }, true);
  window.addEventListener('drop', (event) => {
    if (!carriesFiles(event)) return;
    event.preventDefault();
    depth = 0;
    postWithObjects('{"op":"drop"}', event.dataTransfer.files);
  }, true);
})();
)JS";
  return kScript;
}

}  // namespace lockmere::desktop::win32
