/* Start-up probe for the benchmark: runs the program, watches the X display for its
 * window and prints, in milliseconds after the launch, when the window first became
 * visible and when the page was first painted in it (more than a few colours in the
 * window: text and controls, not a plain background). A window visible but plain before
 * that is reported as shown blank. Ends the program afterwards.
 *
 *   lockmere-first-paint TITLE TIMEOUT_MS PROGRAM [ARGS...]
 *
 * Output (one line): shown_ms=N painted_ms=N blank_shown=0|1 */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

/* The viewable top-level window with this title, or 0. */
static Window find_window(Display* display, const char* title) {
  Window root_return, parent, *children = NULL, found = 0;
  unsigned int count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count))
    return 0;
  for (unsigned int i = 0; i < count && found == 0; ++i) {
    char* name = NULL;
    XWindowAttributes attributes;
    if (XFetchName(display, children[i], &name) && name != NULL) {
      if (strcmp(name, title) == 0 && XGetWindowAttributes(display, children[i], &attributes) &&
          attributes.map_state == IsViewable)
        found = children[i];
      XFree(name);
    }
  }
  if (children != NULL) XFree(children);
  return found;
}

/* The window's pixels, grabbed through shared memory where the server offers it: a grab
 * then costs the server one copy and the probe no transfer, so that watching the window
 * takes little from the program being timed on a machine with few cores. */
struct grabber {
  Display* display;
  int use_shm;
  XShmSegmentInfo segment;
  XImage* image; /* shared image of the current size, or NULL */
};

static void release_shared(struct grabber* grabber) {
  if (grabber->image == NULL) return;
  XShmDetach(grabber->display, &grabber->segment);
  XDestroyImage(grabber->image);
  shmdt(grabber->segment.shmaddr);
  grabber->image = NULL;
}

/* A shared image of this size, or NULL (and no further attempts) when that fails. */
static XImage* shared_image(struct grabber* grabber, XWindowAttributes* attributes) {
  if (grabber->image != NULL && grabber->image->width == attributes->width &&
      grabber->image->height == attributes->height)
    return grabber->image;
  release_shared(grabber);
  XImage* image = XShmCreateImage(grabber->display, attributes->visual, attributes->depth, ZPixmap,
                                  NULL, &grabber->segment, attributes->width, attributes->height);
  if (image == NULL) return NULL;
  grabber->segment.shmid =
      shmget(IPC_PRIVATE, (size_t)image->bytes_per_line * image->height, IPC_CREAT | 0600);
  if (grabber->segment.shmid < 0) {
    XDestroyImage(image);
    return NULL;
  }
  grabber->segment.shmaddr = image->data = shmat(grabber->segment.shmid, NULL, 0);
  shmctl(grabber->segment.shmid, IPC_RMID, NULL); /* freed once both sides detach */
  grabber->segment.readOnly = False;
  if (image->data == (char*)-1 || !XShmAttach(grabber->display, &grabber->segment)) {
    if (image->data != (char*)-1) shmdt(image->data);
    image->data = NULL;
    XDestroyImage(image);
    return NULL;
  }
  grabber->image = image;
  return image;
}

/* Distinct colours on a grid over the window, counted up to `limit`. */
static int colours(struct grabber* grabber, Window window, int limit) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(grabber->display, window, &attributes)) return 0;
  XImage* image = NULL;
  int shared = 0;
  if (grabber->use_shm) {
    image = shared_image(grabber, &attributes);
    shared = image != NULL && XShmGetImage(grabber->display, window, image, 0, 0, AllPlanes);
    if (!shared) image = NULL;
  }
  if (image == NULL) {
    image = XGetImage(grabber->display, window, 0, 0, attributes.width, attributes.height,
                      AllPlanes, ZPixmap);
  }
  if (image == NULL) return 0;
  unsigned long seen[64];
  int n = 0;
  for (int y = 0; y < attributes.height && n < limit; y += 3) {
    for (int x = 0; x < attributes.width && n < limit; x += 3) {
      unsigned long pixel = XGetPixel(image, x, y);
      int known = 0;
      for (int i = 0; i < n && !known; ++i) known = seen[i] == pixel;
      if (!known) seen[n++] = pixel;
    }
  }
  if (!shared) XDestroyImage(image);
  return n;
}

static int ignore_errors(Display* display, XErrorEvent* error) {
  (void)display, (void)error;
  return 0;
}

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: lockmere-first-paint TITLE TIMEOUT_MS PROGRAM [ARGS...]\n");
    return 2;
  }
  const char* title = argv[1];
  const double timeout = atof(argv[2]);
  Display* display = XOpenDisplay(NULL);
  if (display == NULL) {
    fprintf(stderr, "cannot open the display\n");
    return 2;
  }
  XSetErrorHandler(ignore_errors);
  struct grabber grabber = {display, XShmQueryExtension(display), {0}, NULL};
  const double start = now_ms();
  pid_t child = fork();
  if (child == 0) {
    execvp(argv[3], argv + 3);
    perror("exec");
    _exit(127);
  }
  double shown = -1, painted = -1;
  int blank_shown = 0;
  while (painted < 0 && now_ms() - start < timeout) {
    Window window = find_window(display, title);
    if (window != 0) {
      if (shown < 0) shown = now_ms() - start;
      if (colours(&grabber, window, 16) >= 16) {
        painted = now_ms() - start;
      } else {
        blank_shown = 1;
      }
    }
    usleep(5000);
  }
  kill(child, SIGTERM);
  waitpid(child, NULL, 0);
  release_shared(&grabber);
  XCloseDisplay(display);
  printf("shown_ms=%.0f painted_ms=%.0f blank_shown=%d\n", shown, painted, blank_shown);
  return painted < 0 ? 1 : 0;
}
