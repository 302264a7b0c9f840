/*
 * Finds the windows of a given process on the X display and acts on them from outside, as a user
 * or another program would: it asks them to close, counts them, minimises them and checks which is
 * in front. Each free function opens its own connection, installs a tolerant error handler for the
 * length of its work and puts the previous one back before the connection closes. That handler
 * belongs to the whole process, so calls from several threads should not overlap. Where a text is
 * returned, an empty one means success.
 */
#include "tests/support/cierre_ventana_x11.h"

#include <functional>
#include <thread>
#include <vector>

// Last: Xlib defines macros (None, Status, Bool) that other headers do not expect.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace zenth::pruebas {
namespace {

// Windows come and go while the tree is walked (the page's own helper windows, a window being
// destroyed); Xlib's default handler would end the test on the first BadWindow.
int ignorar_error_x(Display*, XErrorEvent*) { return 0; }

// Closes the display on every way out of a function. As the first local it is destroyed last, and
// get() is null when the display could not be opened.
class ConexionX {
public:
    ConexionX() : d_(XOpenDisplay(nullptr)) {}
    ~ConexionX() {
        if (d_ != nullptr) XCloseDisplay(d_);
    }
    ConexionX(const ConexionX&) = delete;
    ConexionX& operator=(const ConexionX&) = delete;
    Display* get() const { return d_; }

private:
    Display* d_;
};

struct Atomos {
    Atom pid;
    Atom protocolos;
    Atom cerrar;
};

// A window belongs to the process only if it carries a well-formed _NET_WM_PID with that number. A
// window without the property still gives Success, with no type and no items, which is why type,
// format and count are checked before the value is read.
bool es_del_proceso(Display* d, Window w, const Atomos& a, pid_t pid) {
    Atom tipo = 0;
    int formato = 0;
    unsigned long n = 0, restantes = 0;
    unsigned char* datos = nullptr;
    if (XGetWindowProperty(d, w, a.pid, 0, 1, False, XA_CARDINAL, &tipo, &formato, &n, &restantes, &datos) != Success)
        return false;
    // Format-32 properties come back as longs whatever their size on the wire.
    const bool suyo = datos != nullptr && tipo == XA_CARDINAL && formato == 32 && n == 1 &&
                      static_cast<pid_t>(*reinterpret_cast<unsigned long*>(datos)) == pid;
    if (datos != nullptr) XFree(datos);
    return suyo;
}

bool acepta_cierre(Display* d, Window w, const Atomos& a) {
    Atom* protocolos = nullptr;
    int n = 0;
    // Zero means the window lists no protocols, so it cannot be asked to close by message.
    if (XGetWMProtocols(d, w, &protocolos, &n) == 0) return false;
    bool acepta = false;
    for (int i = 0; i < n; ++i) acepta = acepta || protocolos[i] == a.cerrar;
    if (protocolos != nullptr) XFree(protocolos);
    return acepta;
}

bool visible(Display* d, Window w) {
    XWindowAttributes atributos;
    // IsViewable needs the window and all its ancestors to be mapped, so a window inside a hidden
    // frame does not count. A window that has just gone gives false too.
    return XGetWindowAttributes(d, w, &atributos) != 0 && atributos.map_state == IsViewable;
}

// Depth-first below w: a bare X server holds top-levels as the root's children, a window manager
// puts a frame or two in between. Every match goes to `halladas`.
void buscar_todas(Display* d, Window w, const Atomos& a, pid_t pid, int profundidad, bool solo_visibles,
                  std::vector<Window>& halladas) {
    Window raiz = 0, padre = 0;
    Window* hijos = nullptr;
    unsigned int n = 0;
    // The window may have vanished since its parent listed it; its branch is then skipped.
    if (XQueryTree(d, w, &raiz, &padre, &hijos, &n) == 0) return;
    for (unsigned int i = 0; i < n; ++i) {
        const Window h = hijos[i];
        // A match is not searched any deeper. With profundidad 3 at the root, the calls below get
        // 2, 1 and 0, and the last still looks at its children, so four levels under the root are
        // covered.
        if (es_del_proceso(d, h, a, pid) && acepta_cierre(d, h, a) && (!solo_visibles || visible(d, h)))
            halladas.push_back(h);
        else if (profundidad > 0)
            buscar_todas(d, h, a, pid, profundidad - 1, solo_visibles, halladas);
    }
    if (hijos != nullptr) XFree(hijos);
}

// The first viewable match in depth-first order, or 0 when there is none.
Window buscar(Display* d, Window w, const Atomos& a, pid_t pid, int profundidad) {
    std::vector<Window> halladas;
    buscar_todas(d, w, a, pid, profundidad, true, halladas);
    return halladas.empty() ? 0 : halladas.front();
}

// False makes the server create a name it does not know yet, so the atoms can be compared without
// checking for None.
Atomos atomos(Display* d) {
    return {XInternAtom(d, "_NET_WM_PID", False), XInternAtom(d, "WM_PROTOCOLS", False),
            XInternAtom(d, "WM_DELETE_WINDOW", False)};
}

// The root's child that holds w (w itself on a bare server, its frame under a window manager).
Window de_primer_nivel(Display* d, Window w) {
    // Climbs one parent at a time. For root > frame > w the first round moves to the frame, and
    // the second returns it because its parent is the root. A window that disappears on the way
    // gives 0.
    for (;;) {
        Window raiz = 0, padre = 0;
        Window* hijos = nullptr;
        unsigned int n = 0;
        if (XQueryTree(d, w, &raiz, &padre, &hijos, &n) == 0) return 0;
        if (hijos != nullptr) XFree(hijos);
        if (padre == raiz || padre == 0) return w;
        w = padre;
    }
}

}  // namespace

// Waits up to limite for a window that can take the request, then sends it. Success means the
// message was sent, not that the window has closed; the program is free to react in its own time.
std::string pedir_cierre_ventana(pid_t pid, std::chrono::milliseconds limite) {
    ConexionX conexion;
    Display* d = conexion.get();
    if (d == nullptr) return "no X display (DISPLAY unset or unreachable)";
    // Installed before the first search, since a window may vanish between being listed and being
    // asked about.
    const auto anterior = XSetErrorHandler(ignorar_error_x);
    const Atomos a = atomos(d);

    const auto fin = std::chrono::steady_clock::now() + limite;
    Window ventana = 0;
    for (;;) {
        ventana = buscar(d, DefaultRootWindow(d), a, pid, 3);
        // Tested after the search, so there is at least one attempt even with a limit of zero, and
        // a window found at the last moment still counts.
        if (ventana != 0 || std::chrono::steady_clock::now() >= fin) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::string error;
    if (ventana == 0) {
        error = "no viewable window of pid " + std::to_string(pid) + " accepts WM_DELETE_WINDOW";
    } else {
        XEvent e{};
        // The message a window manager sends for its close button: type WM_PROTOCOLS, with
        // WM_DELETE_WINDOW as the first value and a time as the second.
        e.xclient.type = ClientMessage;
        e.xclient.window = ventana;
        e.xclient.message_type = a.protocolos;
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(a.cerrar);
        e.xclient.data.l[1] = CurrentTime;
        // With an empty event mask the server delivers the event to the client that created the
        // window.
        if (XSendEvent(d, ventana, False, NoEventMask, &e) == 0) error = "XSendEvent failed";
        // Sends the queued request and collects its errors while the tolerant handler is still in
        // place.
        XSync(d, False);
    }
    XSetErrorHandler(anterior);
    return error;
}

int contar_ventanas(const std::string& titulo, pid_t pid) {
    ConexionX conexion;
    Display* d = conexion.get();
    // Differs from 0, which means the display was reached and no window matched.
    if (d == nullptr) return -1;
    const Atomos a = atomos(d);
    const auto anterior = XSetErrorHandler(ignorar_error_x);
    int n = 0;
    // Depth-first, as buscar_todas: frames of a window manager sit in between.
    std::function<void(Window, int)> recorrer = [&](Window w, int profundidad) {
        Window raiz = 0, padre = 0;
        Window* hijos = nullptr;
        unsigned int cuantos = 0;
        if (XQueryTree(d, w, &raiz, &padre, &hijos, &cuantos) == 0) return;
        for (unsigned int i = 0; i < cuantos; ++i) {
            char* nombre = nullptr;
            // A window with a name is judged here and not entered, whatever its title; only
            // unnamed ones, such as plain frames, are searched further.
            if (XFetchName(d, hijos[i], &nombre) != 0 && nombre != nullptr) {
                // The title must match in full, and the window must be viewable and belong to pid.
                if (titulo == nombre && visible(d, hijos[i]) && es_del_proceso(d, hijos[i], a, pid)) ++n;
                XFree(nombre);
            } else if (profundidad > 0) {
                recorrer(hijos[i], profundidad - 1);
            }
        }
        if (hijos != nullptr) XFree(hijos);
    };
    recorrer(DefaultRootWindow(d), 3);
    XSetErrorHandler(anterior);
    return n;
}

// The window must already be viewable, as it is looked for only once; limite bounds the wait for
// it to disappear.
std::string minimizar_ventana(pid_t pid, std::chrono::milliseconds limite) {
    ConexionX conexion;
    Display* d = conexion.get();
    if (d == nullptr) return "no X display (DISPLAY unset or unreachable)";
    const auto anterior = XSetErrorHandler(ignorar_error_x);
    const Atomos a = atomos(d);
    const auto fin = std::chrono::steady_clock::now() + limite;
    std::string error;
    const Window ventana = buscar(d, DefaultRootWindow(d), a, pid, 3);
    if (ventana == 0) {
        error = "no viewable window of pid " + std::to_string(pid);
    } else {
        // This only sends a request that a window manager has to carry out.
        XIconifyWindow(d, ventana, DefaultScreen(d));
        XSync(d, False);
        // A window manager unmaps it in answer; a bare server leaves that to the test.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // Still viewable after the pause, so no one answered and the window is unmapped directly.
        if (visible(d, ventana)) XUnmapWindow(d, ventana);
        XSync(d, False);
        while (visible(d, ventana) && std::chrono::steady_clock::now() < fin)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (visible(d, ventana)) error = "the window of pid " + std::to_string(pid) + " stays viewable";
    }
    XSetErrorHandler(anterior);
    return error;
}

// Compares positions among the root's children, where stacking is decided. Under a window manager
// the program's window is not one of them, so its frame stands in for it.
bool ventana_al_frente(pid_t pid) {
    ConexionX conexion;
    Display* d = conexion.get();
    if (d == nullptr) return false;
    const auto anterior = XSetErrorHandler(ignorar_error_x);
    bool al_frente = false;
    const Window ventana = buscar(d, DefaultRootWindow(d), atomos(d), pid, 3);
    const Window suya = ventana != 0 ? de_primer_nivel(d, ventana) : 0;
    Window raiz = 0, padre = 0;
    Window* hijos = nullptr;
    unsigned int n = 0;
    if (suya != 0 && XQueryTree(d, DefaultRootWindow(d), &raiz, &padre, &hijos, &n) != 0) {
        // Bottom to top: the last viewable child is the one in front.
        for (unsigned int i = n; i-- > 0;) {
            // Unmapped children keep their place in the stack but cover nothing. With A, B, C from
            // bottom to top and C unmapped, B decides the answer.
            if (!visible(d, hijos[i])) continue;
            al_frente = hijos[i] == suya;
            break;
        }
    }
    // Freed out here because the loop may not have run; it is still null if the tree was not read.
    if (hijos != nullptr) XFree(hijos);
    XSetErrorHandler(anterior);
    return al_frente;
}

// Covers the whole screen with a window of the test's own, so that another program's window is no
// longer in front. Problems are kept in error_ instead of being thrown.
VentanaEncima::VentanaEncima() {
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) {
        error_ = "no X display (DISPLAY unset or unreachable)";
        return;
    }
    // The connection stays open as long as the object lives, because closing it would make the
    // server destroy the window.
    pantalla_ = d;
    const int pantalla = DefaultScreen(d);
    ventana_ = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, static_cast<unsigned>(DisplayWidth(d, pantalla)),
                                   static_cast<unsigned>(DisplayHeight(d, pantalla)), 0, BlackPixel(d, pantalla),
                                   WhitePixel(d, pantalla));
    XStoreName(d, ventana_, "otro programa");
    XMapRaised(d, ventana_);
    XSync(d, False);
    // Mapping may pass through a window manager, so XSync alone does not prove the window is
    // showing; it is polled for up to 10 seconds.
    const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!visible(d, ventana_) && std::chrono::steady_clock::now() < fin)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!visible(d, ventana_)) error_ = "the test's own window never became viewable";
}

VentanaEncima::~VentanaEncima() {
    // Without a display the constructor made no window, so there is nothing to undo.
    if (pantalla_ == nullptr) return;
    auto* d = static_cast<Display*>(pantalla_);
    XDestroyWindow(d, ventana_);
    XCloseDisplay(d);
}

}  // namespace zenth::pruebas
