// Runs a blocking launcher call on a thread of its own, so that the test can strike while the call
// is under way and then wait for its result with a bound.
#pragma once

#include <chrono>
#include <exception>
#include <future>
#include <memory>
#include <thread>
#include <type_traits>

#include "launcher/platform/hilo.h"

namespace zenth::pruebas {

// The call's result, as a future whose destructor never blocks (unlike std::async's): a call that
// hangs fails the test's bounded wait instead of hanging the test.
template <class F>
std::future<std::invoke_result_t<F>> en_hilo(F llamada) {
    using R = std::invoke_result_t<F>;
    auto promesa = std::make_shared<std::promise<R>>();
    auto futuro = promesa->get_future();
    plataforma::lanzar_hilo_independiente([promesa, llamada = std::move(llamada)]() mutable {
        try {
            if constexpr (std::is_void_v<R>) {
                llamada();
                promesa->set_value();
            } else {
                promesa->set_value(llamada());
            }
        } catch (...) {
            promesa->set_exception(std::current_exception());
        }
    });
    return futuro;
}

}  // namespace zenth::pruebas
