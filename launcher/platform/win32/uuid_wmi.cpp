/*
 * Asks WMI for the machine's UUID on a separate thread while the caller waits for a limited time.
 * The thread initialises COM, runs consultar and publishes the result in a shared Consulta, then
 * wakes the caller. The same limit bounds both the wait for the row and the caller's wait, since
 * connecting and starting the query have no bound of their own here.
 */
#include "launcher/platform/hilo.h"
#include "launcher/platform/win32/uuid_wmi.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <windows.h>
#include <wbemidl.h>

#include "launcher/platform/win32/texto_windows.h"

namespace zenth::plataforma::win32 {
namespace {

// Owned jointly by caller and thread, so a late answer still has somewhere to go after the caller
// has left. The mutex guards uuid and terminada.
struct Consulta {
    std::mutex mutex;
    std::condition_variable lista;
    bool terminada = false;
    std::optional<std::string> uuid;
};

// Releases the interface on every return path. Locals die in reverse order, so the row goes before
// the enumerator, and all of them before the thread calls CoUninitialize.
template <typename T>
struct Com {
    T* p = nullptr;
    ~Com() {
        if (p != nullptr) p->Release();
    }
};

std::optional<std::string> consultar(long limite_ms) {
    Com<IWbemLocator> localizador;
    if (FAILED(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                reinterpret_cast<void**>(&localizador.p))))
        return std::nullopt;
    Com<IWbemServices> servicios;
    BSTR espacio = SysAllocString(L"ROOT\\CIMV2");
    const HRESULT conectado =
        localizador.p->ConnectServer(espacio, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &servicios.p);
    SysFreeString(espacio);
    if (FAILED(conectado)) return std::nullopt;
    // The caller's identity on the proxy, as wmic itself uses it.
    CoSetProxyBlanket(servicios.p, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                      RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);

    Com<IEnumWbemClassObject> filas;
    BSTR lenguaje = SysAllocString(L"WQL");
    BSTR consulta = SysAllocString(L"SELECT UUID FROM Win32_ComputerSystemProduct");
    // Returns without waiting for rows, which leaves the waiting to Next, where limite_ms applies.
    const HRESULT ejecutada = servicios.p->ExecQuery(
        lenguaje, consulta, WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY, nullptr, &filas.p);
    SysFreeString(lenguaje);
    SysFreeString(consulta);
    if (FAILED(ejecutada)) return std::nullopt;

    Com<IWbemClassObject> fila;
    ULONG devueltas = 0;
    // A timeout and an exhausted enumeration are success codes in WMI, so FAILED would let them
    // through without a row.
    if (filas.p->Next(limite_ms, 1, &fila.p, &devueltas) != WBEM_S_NO_ERROR || devueltas != 1) return std::nullopt;
    VARIANT valor;
    VariantInit(&valor);
    if (FAILED(fila.p->Get(L"UUID", 0, &valor, nullptr, nullptr))) return std::nullopt;
    std::string uuid;
    // A null property leaves the text empty, which is still an answer, unlike nullopt. The copy is
    // made before VariantClear frees the BSTR.
    if (valor.vt == VT_BSTR && valor.bstrVal != nullptr) uuid = a_utf8(valor.bstrVal);
    VariantClear(&valor);
    return uuid;
}

}  // namespace

std::optional<std::string> uuid_por_wmi(std::chrono::milliseconds limite) {
    auto estado = std::make_shared<Consulta>();
    const long limite_ms = static_cast<long>(limite.count());
    // A WMI service that hangs must not hold the caller past its bound: the thread is left to end
    // on its own and its answer, if any, is dropped.
    plataforma::lanzar_hilo_independiente([estado, limite_ms] {
        std::optional<std::string> uuid;
        if (SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {
            // An exception stops here so that CoUninitialize and the notification still run.
            try {
                uuid = consultar(limite_ms);
            } catch (...) {
            }
            CoUninitialize();
        }
        // Taken only after the query: held during it, the lock would keep wait_for from returning
        // at its limit.
        std::lock_guard lock(estado->mutex);
        estado->uuid = std::move(uuid);
        estado->terminada = true;
        estado->lista.notify_all();
    });
    std::unique_lock lock(estado->mutex);
    // The predicate covers spurious wake-ups and a thread that finished before the wait began.
    if (!estado->lista.wait_for(lock, limite, [&] { return estado->terminada; })) return std::nullopt;
    return estado->uuid;
}

}  // namespace zenth::plataforma::win32
