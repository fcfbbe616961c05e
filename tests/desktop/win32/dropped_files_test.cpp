// Reading the paths of dropped files from a web message. Wine has no WebView2 runtime, so
// the message here is made of small COM objects of the test's own that answer the SDK's
// interfaces as the runtime documents them: what this shows is the shell's reading of
// those interfaces (order, non-files skipped, names intact, an old runtime), not the
// runtime's drop itself, which only a real Windows machine shows.

#include "desktop/win32/dropped_files.hpp"

#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <WebView2.h>

#include <string>
#include <vector>

#include "desktop/win32/com_object.hpp"
#include "platform/wide_text.hpp"

namespace lockmere::desktop::win32 {
namespace {

LPWSTR task_copy(const std::wstring& text) {
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  std::wmemcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

class File final : public ComObject<ICoreWebView2File> {
 public:
  explicit File(std::wstring path) : ComObject(IID_ICoreWebView2File), path_(std::move(path)) {}
  HRESULT STDMETHODCALLTYPE get_Path(LPWSTR* value) override {
    *value = task_copy(path_);
    return S_OK;
  }

 private:
  std::wstring path_;
};

// Something the page attached that is not a file.
class NotAFile final : public ComObject<IUnknown> {
 public:
  NotAFile() : ComObject(IID_IUnknown) {}
};

class Objects final : public ComObject<ICoreWebView2ObjectCollectionView> {
 public:
  explicit Objects(std::vector<IUnknown*> items)
      : ComObject(IID_ICoreWebView2ObjectCollectionView), items_(std::move(items)) {}
  ~Objects() override {
    for (IUnknown* item : items_) item->Release();
  }
  HRESULT STDMETHODCALLTYPE get_Count(UINT32* value) override {
    *value = static_cast<UINT32>(items_.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetValueAtIndex(UINT32 index, IUnknown** value) override {
    if (index >= items_.size()) return E_INVALIDARG;
    items_[index]->AddRef();
    *value = items_[index];
    return S_OK;
  }

 private:
  std::vector<IUnknown*> items_;
};

// A message as a current runtime hands it over; with `objects` null, as one that is too
// old to carry objects (it lacks the second interface).
class Message final : public ComObject<ICoreWebView2WebMessageReceivedEventArgs2> {
 public:
  explicit Message(Objects* objects)
      : ComObject(objects ? IID_ICoreWebView2WebMessageReceivedEventArgs2
                          : IID_ICoreWebView2WebMessageReceivedEventArgs),
        objects_(objects) {}
  ~Message() override {
    if (objects_) objects_->Release();
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* value) override {
    *value = task_copy(L"https://lockmere.localhost/");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* value) override {
    *value = task_copy(L"\"{\\\"op\\\":\\\"drop\\\"}\"");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* value) override {
    *value = task_copy(L"{\"op\":\"drop\"}");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_AdditionalObjects(ICoreWebView2ObjectCollectionView** value) override {
    objects_->AddRef();
    *value = objects_;
    return S_OK;
  }

 protected:
  bool answers(REFIID iid) const override {
    return IsEqualIID(iid, IID_ICoreWebView2WebMessageReceivedEventArgs);
  }

 private:
  Objects* objects_;
};

TEST(DroppedFilesTest, EveryDroppedFileAndFolderArrivesWithItsFullPathInOrder) {
  auto* message = new Message(new Objects({
      new File(L"C:\\Users\\ana\\Zürich café ☕.lmsecure"),
      new NotAFile(),
      new File(L"D:\\Ordner"),
      new File(L"C:\\odd\xD800name"),
  }));
  auto paths = dropped_paths(message);
  message->Release();
  ASSERT_TRUE(paths) << paths.error();
  EXPECT_EQ(*paths, (std::vector<std::string>{"C:\\Users\\ana\\Zürich café ☕.lmsecure",
                                              "D:\\Ordner",
                                              platform::to_utf8(L"C:\\odd\xD800name")}));
}

TEST(DroppedFilesTest, AMessageWithoutObjectsGivesNoPathsAndAnOldRuntimeSaysWhy) {
  auto* empty = new Message(new Objects({}));
  auto none = dropped_paths(empty);
  empty->Release();
  ASSERT_TRUE(none) << none.error();
  EXPECT_TRUE(none->empty());

  auto* old = new Message(nullptr);
  auto refused = dropped_paths(old);
  old->Release();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "This WebView2 runtime cannot hand over dropped files; please update it.");
}

}  // namespace
}  // namespace lockmere::desktop::win32
