/* What the checks under a Wayland compositor need of a desktop besides the program itself,
 * done through the compositor's own protocols:
 *
 *   wlclient token                   prints a fresh activation token (xdg-activation-v1), as a
 *                                    launcher hands one to the program it starts
 *   wlclient pointer WIDTH HEIGHT    a pointer device (wlr-virtual-pointer); reads lines
 *                                    "click X Y" (layout pixels of a WIDTH x HEIGHT layout)
 *                                    from standard input and answers each with "ok" once the
 *                                    compositor has taken it; ends at the end of the input
 *   wlclient window APP_ID TITLE     another program's window, plain white, until killed
 *
 * Exit 0 on success, 1 when the compositor lacks what is asked for, 2 on a wrong call. */
#define _GNU_SOURCE
#include <linux/input-event-codes.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>

#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"
#include "xdg-activation-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

/* The compositor's global objects, bound by global() during the first round trip in main. One that
   stays NULL was not offered, and each mode tests for those it cannot do without before using
   them. */
static struct wl_seat *seat;
static struct wl_shm *shm;
static struct wl_compositor *compositor;
static struct xdg_wm_base *wm_base;
static struct xdg_activation_v1 *activation;
static struct zwlr_virtual_pointer_manager_v1 *pointer_manager;

/* Called once for each object the compositor announces. Everything is bound at version 1, the
   lowest there is, so the announced version need not be looked at. */
static void global(void *data, struct wl_registry *registry, uint32_t name, const char *interface,
                   uint32_t version)
{
    (void)data;
    (void)version;
    /* The first seat is kept. A further one fails this test, matches none of the others and is
       left unbound. */
    if (strcmp(interface, wl_seat_interface.name) == 0 && !seat)
        seat = wl_registry_bind(registry, name, &wl_seat_interface, 1);
    else if (strcmp(interface, wl_shm_interface.name) == 0)
        shm = wl_registry_bind(registry, name, &wl_shm_interface, 1);
    else if (strcmp(interface, wl_compositor_interface.name) == 0)
        compositor = wl_registry_bind(registry, name, &wl_compositor_interface, 1);
    else if (strcmp(interface, xdg_wm_base_interface.name) == 0)
        wm_base = wl_registry_bind(registry, name, &xdg_wm_base_interface, 1);
    else if (strcmp(interface, xdg_activation_v1_interface.name) == 0)
        activation = wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1);
    else if (strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
        pointer_manager = wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1);
}

/* Removals are ignored, but the handler has to exist: libwayland aborts when an event arrives for
   an empty listener entry. */
static void global_remove(void *data, struct wl_registry *registry, uint32_t name)
{
    (void)data;
    (void)registry;
    (void)name;
}

static const struct wl_registry_listener registry_listener = {global, global_remove};

/* Every proxy goes before the connection, so that a leak checker sees none left. */
static void release_globals(void)
{
    /* Each pointer is tested because a compositor need not offer all of them, and the destroy
       calls do not accept NULL. */
    if (pointer_manager)
        zwlr_virtual_pointer_manager_v1_destroy(pointer_manager);
    if (activation)
        xdg_activation_v1_destroy(activation);
    if (wm_base)
        xdg_wm_base_destroy(wm_base);
    if (compositor)
        wl_compositor_destroy(compositor);
    if (shm)
        wl_shm_destroy(shm);
    if (seat)
        wl_seat_destroy(seat);
}

/* Returns 1 so that a mode can report and leave in one statement; main passes that value on as the
   exit status. */
static int missing(const char *what)
{
    fprintf(stderr, "wlclient: the compositor offers no %s\n", what);
    return 1;
}

/* ---- token ------------------------------------------------------------------------------- */

static char *token_text;

/* The text belongs to the event and is gone once the handler returns, hence the copy. Setting it
   also ends the wait in print_token. */
static void token_done(void *data, struct xdg_activation_token_v1 *token, const char *text)
{
    (void)data;
    (void)token;
    token_text = strdup(text);
}

static const struct xdg_activation_token_v1_listener token_listener = {token_done};

static int print_token(struct wl_display *display)
{
    if (!activation)
        return missing("xdg_activation_v1");
    struct xdg_activation_token_v1 *token = xdg_activation_v1_get_activation_token(activation);
    xdg_activation_token_v1_add_listener(token, &token_listener, NULL);
    /* The compositor answers with the done event only after the commit. No seat, serial or surface
       is given beforehand, so the token is asked for without reference to any input. */
    xdg_activation_token_v1_commit(token);
    /* Each dispatch blocks until events arrive and runs their handlers. The loop ends when
       token_done has stored the text, or with a negative result when the connection fails, in
       which case the text is still NULL. */
    while (!token_text && wl_display_dispatch(display) >= 0) {
    }
    xdg_activation_token_v1_destroy(token);
    if (!token_text)
        return missing("activation token");
    printf("%s\n", token_text);
    free(token_text);
    return 0;
}

/* ---- pointer ----------------------------------------------------------------------------- */

static uint32_t now_ms(void)
{
    /* Seconds and nanoseconds are joined into milliseconds: 12 s and 345678901 ns give 12000 + 345
       = 12345. The cast to 32 bits makes the value wrap after about 49.7 days, so it serves as an
       event time only. */
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint32_t)(ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
}

static void pause_ms(long ms)
{
    /* nanosleep wants the nanoseconds below one second, so 1500 ms is split into 1 s and 500000000
       ns. */
    struct timespec ts = {ms / 1000, (ms % 1000) * 1000000};
    nanosleep(&ts, NULL);
}

static int drive_pointer(struct wl_display *display, unsigned width, unsigned height)
{
    if (!pointer_manager)
        return missing("zwlr_virtual_pointer_manager_v1");
    /* The protocol allows a NULL seat here, so the seat is not tested. */
    struct zwlr_virtual_pointer_v1 *pointer =
        zwlr_virtual_pointer_manager_v1_create_virtual_pointer(pointer_manager, seat);
    /* The device exists on the compositor's side before "ready" invites the first click. */
    wl_display_roundtrip(display);
    printf("ready\n");
    /* Standard output to a pipe is buffered in full; without the flush a caller waiting for this
       line would wait forever. The same holds for each answer below. */
    fflush(stdout);
    char line[128];
    while (fgets(line, sizeof line, stdin)) {
        unsigned x, y;
        /* Positions count from zero: in a layout of 1280 x 720, "click 1279 719" is accepted and
           "click 1280 0" is refused. A refused line gets "error" as its answer and the loop goes
           on, so the caller still receives one answer per line. */
        if (sscanf(line, "click %u %u", &x, &y) != 2 || x >= width || y >= height) {
            fprintf(stderr, "wlclient: not understood: %s", line);
            printf("error\n");
            fflush(stdout);
            continue;
        }
        /* The position is sent together with the extent it refers to, and the compositor scales it
           to its layout. The frame marks the motion as complete. */
        zwlr_virtual_pointer_v1_motion_absolute(pointer, now_ms(), x, y, width, height);
        zwlr_virtual_pointer_v1_frame(pointer);
        wl_display_roundtrip(display);
        /* The program under the pointer sees it arrive before the button goes down. */
        pause_ms(50);
        zwlr_virtual_pointer_v1_button(pointer, now_ms(), BTN_LEFT, WL_POINTER_BUTTON_STATE_PRESSED);
        zwlr_virtual_pointer_v1_frame(pointer);
        wl_display_roundtrip(display);
        /* The button stays down for a moment, so that press and release reach the program as two
           separate steps. */
        pause_ms(30);
        zwlr_virtual_pointer_v1_button(pointer, now_ms(), BTN_LEFT, WL_POINTER_BUTTON_STATE_RELEASED);
        zwlr_virtual_pointer_v1_frame(pointer);
        /* A failed Wayland connection stays failed, so this one test also catches an error in the
           round trips before it, and "ok" is printed only for a click that went through whole. */
        if (wl_display_roundtrip(display) < 0)
            return 1;
        printf("ok\n");
        fflush(stdout);
    }
    zwlr_virtual_pointer_v1_destroy(pointer);
    /* Lets the compositor handle the removal of the device before the connection closes. */
    wl_display_roundtrip(display);
    return 0;
}

/* ---- window ------------------------------------------------------------------------------ */

enum { WindowWidth = 300, WindowHeight = 100 };
/* Kept at file level because surface_configure needs both and its listener is registered with no
   data pointer. */
static struct wl_surface *surface;
static struct wl_buffer *buffer;

/* The answer must carry the serial of the ping; a client that does not answer may be treated as
   hanging. */
static void ping(void *data, struct xdg_wm_base *base, uint32_t serial)
{
    (void)data;
    xdg_wm_base_pong(base, serial);
}

static const struct xdg_wm_base_listener wm_base_listener = {ping};

/* Runs for the first configure and every later one. The acknowledgement has to precede the commit
   that answers it, and the first buffer may be attached only after the first configure. The same
   buffer is attached each time, so the window keeps its size of 300 x 100. */
static void surface_configure(void *data, struct xdg_surface *xdg_surface, uint32_t serial)
{
    (void)data;
    xdg_surface_ack_configure(xdg_surface, serial);
    wl_surface_attach(surface, buffer, 0, 0);
    wl_surface_damage(surface, 0, 0, WindowWidth, WindowHeight);
    wl_surface_commit(surface);
}

static const struct xdg_surface_listener surface_listener = {surface_configure};

static struct wl_buffer *white_buffer(void)
{
    /* Four bytes a pixel: a row takes 300 * 4 = 1200 bytes, the whole picture 1200 * 100 = 120000. */
    const int stride = WindowWidth * 4, size = stride * WindowHeight;
    int fd = memfd_create("wlclient", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, size) < 0)
        return NULL;
    void *pixels = mmap(NULL, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels == MAP_FAILED)
        return NULL;
    /* With every byte at 0xff, red, green and blue are all at their highest, which is white; the
       fourth byte is unused in this format. */
    memset(pixels, 0xff, size);
    struct wl_shm_pool *pool = wl_shm_create_pool(shm, fd, size);
    struct wl_buffer *made =
        wl_shm_pool_create_buffer(pool, 0, WindowWidth, WindowHeight, stride, WL_SHM_FORMAT_XRGB8888);
    /* The buffer keeps the pool's memory alive on the compositor's side, and libwayland sends a
       duplicate of the descriptor, so neither pool nor descriptor is needed any longer. */
    wl_shm_pool_destroy(pool);
    close(fd);
    return made;
}

static int show_window(struct wl_display *display, const char *app_id, const char *title)
{
    if (!compositor || !shm || !wm_base)
        return missing("wl_compositor, wl_shm or xdg_wm_base");
    /* The listener is set before anything is dispatched, so that no ping goes unanswered. */
    xdg_wm_base_add_listener(wm_base, &wm_base_listener, NULL);
    buffer = white_buffer();
    if (!buffer) {
        perror("wlclient: shared memory");
        return 1;
    }
    surface = wl_compositor_create_surface(compositor);
    struct xdg_surface *xdg_surface = xdg_wm_base_get_xdg_surface(wm_base, surface);
    xdg_surface_add_listener(xdg_surface, &surface_listener, NULL);
    /* The toplevel gets no listener, so suggested sizes and requests to close are dropped. */
    struct xdg_toplevel *toplevel = xdg_surface_get_toplevel(xdg_surface);
    xdg_toplevel_set_app_id(toplevel, app_id);
    xdg_toplevel_set_title(toplevel, title);
    /* This commit deliberately has no buffer: it asks for the first configure, and the handler
       then attaches the picture. */
    wl_surface_commit(surface);
    /* Handlers do all the work from here on. The loop ends only when the connection does. */
    while (wl_display_dispatch(display) >= 0) {
    }
    return 0;
}

int main(int argc, char **argv)
{
    const char *mode = argc > 1 ? argv[1] : "";
    /* The number of arguments must match exactly, so a missing or surplus one leads to the usage
       text just as an unknown mode does. */
    const int token = strcmp(mode, "token") == 0 && argc == 2;
    const int pointer = strcmp(mode, "pointer") == 0 && argc == 4;
    const int window = strcmp(mode, "window") == 0 && argc == 4;
    if (!token && !pointer && !window) {
        fprintf(stderr, "usage: wlclient token | pointer WIDTH HEIGHT | window APP_ID TITLE\n");
        return 2;
    }
    /* NULL selects the display named by WAYLAND_DISPLAY, or the default name if that is not set. */
    struct wl_display *display = wl_display_connect(NULL);
    if (!display) {
        fprintf(stderr, "wlclient: no Wayland display\n");
        return 1;
    }
    struct wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, NULL);
    /* The compositor announces its globals before it answers the round trip, so the pointers above
       are settled when this returns and the modes can rely on them. */
    wl_display_roundtrip(display);
    int status;
    if (token)
        status = print_token(display);
    else if (pointer)
        status = drive_pointer(display, (unsigned)atoi(argv[2]), (unsigned)atoi(argv[3]));
    else
        status = show_window(display, argv[2], argv[3]);
    release_globals();
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return status;
}
