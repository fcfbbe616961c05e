/*
 * Runs a function on a pthread whose stack size the caller picks, blocks until it ends, and turns
 * pthread error numbers into a failed Status.
 */
#include "desktop/gtk/startup_thread.hpp"

#include <pthread.h>

#include "platform/os_error.hpp"

namespace lockmere::desktop {
namespace {

struct ThreadJob {
  void (*work)(void*);
  void* data;
};

void* run_job(void* job) {
  auto* j = static_cast<ThreadJob*>(job);
  j->work(j->data);
  return nullptr;
}

}  // namespace

Status run_with_stack(std::size_t stack_size, void (*work)(void*), void* data) {
  pthread_attr_t attributes;
  if (int error = pthread_attr_init(&attributes); error != 0) return fail(os_error_text(error));
  // May live in this stack frame although the thread reads it by address, because the join comes
  // before the return.
  ThreadJob job{work, data};
  pthread_t thread;
  int error = pthread_attr_setstacksize(&attributes, stack_size);
  if (error == 0) error = pthread_create(&thread, &attributes, run_job, &job);
  pthread_attr_destroy(&attributes);
  if (error != 0) return fail(os_error_text(error));
  pthread_join(thread, nullptr);
  return {};
}

}  // namespace lockmere::desktop
