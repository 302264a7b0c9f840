#include "tests/support/cierre_ventana_x11.h"

#include <thread>

// Last: Xlib defines macros (None, Status, Bool) that other headers do not expect.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace zenth::pruebas {
namespace {

// Windows come and go while the tree is walked (the page's own helper windows, a window being
// destroyed); Xlib's default handler would end the test on the first BadWindow.
int ignorar_error_x(Display*, XErrorEvent*) { return 0; }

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
    if (XGetWMProtocols(d, w, &protocolos, &n) == 0) return false;
    bool acepta = false;
    for (int i = 0; i < n; ++i) acepta = acepta || protocolos[i] == a.cerrar;
    if (protocolos != nullptr) XFree(protocolos);
    return acepta;
}

bool visible(Display* d, Window w) {
    XWindowAttributes atributos;
    return XGetWindowAttributes(d, w, &atributos) != 0 && atributos.map_state == IsViewable;
}

// Depth-first below w: a bare X server holds top-levels as the root's children, a window manager
// puts a frame or two in between.
Window buscar(Display* d, Window w, const Atomos& a, pid_t pid, int profundidad) {
    Window raiz = 0, padre = 0;
    Window* hijos = nullptr;
    unsigned int n = 0;
    if (XQueryTree(d, w, &raiz, &padre, &hijos, &n) == 0) return 0;
    Window hallada = 0;
    for (unsigned int i = 0; i < n && hallada == 0; ++i) {
        const Window h = hijos[i];
        if (es_del_proceso(d, h, a, pid) && acepta_cierre(d, h, a) && visible(d, h))
            hallada = h;
        else if (profundidad > 0)
            hallada = buscar(d, h, a, pid, profundidad - 1);
    }
    if (hijos != nullptr) XFree(hijos);
    return hallada;
}

}  // namespace

std::string pedir_cierre_ventana(pid_t pid, std::chrono::milliseconds limite) {
    ConexionX conexion;
    Display* d = conexion.get();
    if (d == nullptr) return "no X display (DISPLAY unset or unreachable)";
    const auto anterior = XSetErrorHandler(ignorar_error_x);
    const Atomos a{XInternAtom(d, "_NET_WM_PID", False), XInternAtom(d, "WM_PROTOCOLS", False),
                   XInternAtom(d, "WM_DELETE_WINDOW", False)};

    const auto fin = std::chrono::steady_clock::now() + limite;
    Window ventana = 0;
    for (;;) {
        ventana = buscar(d, DefaultRootWindow(d), a, pid, 3);
        if (ventana != 0 || std::chrono::steady_clock::now() >= fin) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::string error;
    if (ventana == 0) {
        error = "no viewable window of pid " + std::to_string(pid) + " accepts WM_DELETE_WINDOW";
    } else {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = ventana;
        e.xclient.message_type = a.protocolos;
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(a.cerrar);
        e.xclient.data.l[1] = CurrentTime;
        if (XSendEvent(d, ventana, False, NoEventMask, &e) == 0) error = "XSendEvent failed";
        XSync(d, False);
    }
    XSetErrorHandler(anterior);
    return error;
}

}  // namespace zenth::pruebas
