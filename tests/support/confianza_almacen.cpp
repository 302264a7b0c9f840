#include "tests/support/confianza_almacen.h"

#include <gtest/gtest.h>

#include "tests/support/almacen_raiz_prueba.h"

namespace zenth::pruebas {

std::string comprobar_confianza_del_almacen(ServicioPrueba& s,
                                            const std::function<RespuestaAlmacen(const Despliegue&)>& pedir) {
    using referencia::ModoCertificado;
    Despliegue d = s.despliegue();
    d.CA_CERTIFICADOS.clear();
    struct Certificado {
        const char* nombre;
        ModoCertificado modo;
        bool aceptado_con_la_ca;
    };
    const Certificado certificados[] = {
        {"certificado válido", ModoCertificado::valido, true},
        {"certificado de otro host", ModoCertificado::host_equivocado, false},
    };
    const auto comprobar = [&](const Certificado& c, const char* momento, bool aceptado) {
        SCOPED_TRACE(std::string(c.nombre) + ", " + momento);
        s->usar_certificado(c.modo);
        const auto r = pedir(d);
        EXPECT_EQ(r.ok, aceptado) << r.descripcion;
        if (!aceptado) {
            EXPECT_EQ(r.tipo, web::TipoFallo::tls) << r.descripcion;
            EXPECT_FALSE(r.descripcion.empty());
        }
    };

    for (const auto& c : certificados) comprobar(c, "sin la CA en el almacén", false);
    const auto motivo = con_ca_en_el_almacen(s->ca_pem(), [&] {
        for (const auto& c : certificados) comprobar(c, "con la CA en el almacén", c.aceptado_con_la_ca);
    });
    if (!motivo.empty()) return motivo;
    // Nothing keeps trusting the CA from a copy once it is out of the store.
    for (const auto& c : certificados) comprobar(c, "con la CA retirada", false);
    return "";
}

}  // namespace zenth::pruebas
