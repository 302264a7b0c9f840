#include "tests/support/almacen_raiz_prueba.h"

#include <exception>
#include <vector>

#include <windows.h>
#include <wincrypt.h>

namespace zenth::pruebas {
namespace {

std::string error_de_windows(const char* que) { return std::string(que) + " failed, error " + std::to_string(GetLastError()); }

}  // namespace

std::string con_ca_en_el_almacen(const std::string& ca_pem, const std::function<void()>& cuerpo) {
    DWORD tamano = 0;
    if (!CryptStringToBinaryA(ca_pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, nullptr, &tamano, nullptr, nullptr))
        return error_de_windows("CryptStringToBinaryA");
    std::vector<BYTE> der(tamano);
    if (!CryptStringToBinaryA(ca_pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, der.data(), &tamano, nullptr, nullptr))
        return error_de_windows("CryptStringToBinaryA");

    // The registry's store itself: under Wine the system store named ROOT is the process's own copy
    // of the roots, and what is added there is gone with the process.
    HCERTSTORE almacen =
        CertOpenStore(CERT_STORE_PROV_SYSTEM_REGISTRY_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
    if (!almacen) return error_de_windows("CertOpenStore(CurrentUser\\Root)");
    // ADD_NEW: a certificate that was there already is never ours to take out afterwards.
    PCCERT_CONTEXT anadido = nullptr;
    if (!CertAddEncodedCertificateToStore(almacen, X509_ASN_ENCODING, der.data(), tamano, CERT_STORE_ADD_NEW,
                                          &anadido)) {
        const auto motivo = error_de_windows("CertAddEncodedCertificateToStore");
        CertCloseStore(almacen, 0);
        return motivo;
    }
    // Written to the registry now rather than when the store is closed, for the processes that
    // cuerpo starts.
    if (!CertControlStore(almacen, 0, CERT_STORE_CTRL_COMMIT, nullptr)) {
        const auto motivo = error_de_windows("CertControlStore(COMMIT)");
        CertDeleteCertificateFromStore(anadido);
        CertCloseStore(almacen, 0);
        return motivo;
    }
    std::exception_ptr error;
    try {
        cuerpo();
    } catch (...) {
        error = std::current_exception();
    }
    // Takes the context too; closing writes the store back without this run's CA.
    CertDeleteCertificateFromStore(anadido);
    CertCloseStore(almacen, 0);
    if (error) std::rethrow_exception(error);
    return "";
}

}  // namespace zenth::pruebas
