/*
 * Holds the one installed backend, null standing for the headless one, so CurrentUiBackend has a
 * backend to return before and after any SetUiBackend call.
 */
#include "platform/ui/backend.h"

#include "platform/ui/headless/headless_backend.h"
#include "platform/ui/ui_internal.h"

namespace {

UiBackend* g_backend = nullptr;

}  // namespace

UiBackend::~UiBackend() = default;

UiBackend* SetUiBackend(UiBackend* backend) {
    UiBackend* previous = g_backend;
    g_backend = backend;
    ui_internal::UseBackendHooks(backend != nullptr);
    return previous;
}

UiBackend& CurrentUiBackend() {
    ui_internal::EnsureHooks();
    return g_backend != nullptr ? *g_backend : TheHeadlessBackend();
}
